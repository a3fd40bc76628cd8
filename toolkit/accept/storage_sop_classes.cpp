#include "toolkit/accept/storage_sop_classes.h"

const char* kStorageSopClassUIDs[] = {
    "1.2.840.10008.5.1.1.27",  // stored print
    "1.2.840.10008.5.1.1.29",  // hardcopy grayscale
    "1.2.840.10008.5.1.1.30",  // hardcopy colour
    "1.2.840.10008.5.1.4.1.1.1",  // computed radiography
    "1.2.840.10008.5.1.4.1.1.1.1",  // digital X-ray for presentation
    "1.2.840.10008.5.1.4.1.1.1.1.1",  // digital X-ray for processing
    "1.2.840.10008.5.1.4.1.1.1.2",  // digital mammography for presentation
    "1.2.840.10008.5.1.4.1.1.1.2.1",  // digital mammography for processing
    "1.2.840.10008.5.1.4.1.1.1.3",  // digital intra-oral X-ray for presentation
    "1.2.840.10008.5.1.4.1.1.1.3.1",  // digital intra-oral X-ray for processing
    "1.2.840.10008.5.1.4.1.1.2",  // CT
    "1.2.840.10008.5.1.4.1.1.2.1",  // enhanced CT
    "1.2.840.10008.5.1.4.1.1.3",  // ultrasound multi-frame, retired
    "1.2.840.10008.5.1.4.1.1.3.1",  // ultrasound multi-frame
    "1.2.840.10008.5.1.4.1.1.4",  // MR
    "1.2.840.10008.5.1.4.1.1.4.1",  // enhanced MR
    "1.2.840.10008.5.1.4.1.1.4.2",  // MR spectroscopy
    "1.2.840.10008.5.1.4.1.1.5",  // nuclear medicine, retired
    "1.2.840.10008.5.1.4.1.1.6",  // ultrasound, retired
    "1.2.840.10008.5.1.4.1.1.6.1",  // ultrasound
    "1.2.840.10008.5.1.4.1.1.7",  // secondary capture
    "1.2.840.10008.5.1.4.1.1.7.1",  // multi-frame single bit secondary capture
    "1.2.840.10008.5.1.4.1.1.7.2",  // multi-frame grayscale byte secondary capture
    "1.2.840.10008.5.1.4.1.1.7.3",  // multi-frame grayscale word secondary capture
    "1.2.840.10008.5.1.4.1.1.7.4",  // multi-frame true colour secondary capture
    "1.2.840.10008.5.1.4.1.1.8",  // standalone overlay
    "1.2.840.10008.5.1.4.1.1.9",  // standalone curve
    "1.2.840.10008.5.1.4.1.1.9.1",  // waveform, trial, retired
    "1.2.840.10008.5.1.4.1.1.9.1.1",  // twelve-lead ECG
    "1.2.840.10008.5.1.4.1.1.9.1.2",  // general ECG
    "1.2.840.10008.5.1.4.1.1.9.1.3",  // ambulatory ECG
    "1.2.840.10008.5.1.4.1.1.9.2.1",  // hemodynamic waveform
    "1.2.840.10008.5.1.4.1.1.9.3.1",  // cardiac electrophysiology waveform
    "1.2.840.10008.5.1.4.1.1.9.4.1",  // basic voice audio
    "1.2.840.10008.5.1.4.1.1.10",  // standalone modality LUT
    "1.2.840.10008.5.1.4.1.1.11",  // standalone VOI LUT
    "1.2.840.10008.5.1.4.1.1.11.1",  // grayscale softcopy presentation state
    "1.2.840.10008.5.1.4.1.1.11.2",  // colour softcopy presentation state
    "1.2.840.10008.5.1.4.1.1.11.3",  // pseudo-colour softcopy presentation state
    "1.2.840.10008.5.1.4.1.1.11.4",  // blending softcopy presentation state
    "1.2.840.10008.5.1.4.1.1.12.1",  // X-ray angiographic
    "1.2.840.10008.5.1.4.1.1.12.1.1",  // enhanced XA
    "1.2.840.10008.5.1.4.1.1.12.2",  // X-ray radiofluoroscopic
    "1.2.840.10008.5.1.4.1.1.12.2.1",  // enhanced XRF
    "1.2.840.10008.5.1.4.1.1.12.3",  // X-ray angiographic bi-plane, retired
    "1.2.840.10008.5.1.4.1.1.13.1.1",  // X-ray 3D angiographic
    "1.2.840.10008.5.1.4.1.1.13.1.2",  // X-ray 3D craniofacial
    "1.2.840.10008.5.1.4.1.1.13.1.3",  // breast tomosynthesis
    "1.2.840.10008.5.1.4.1.1.13.1.4",  // breast projection X-ray for presentation
    "1.2.840.10008.5.1.4.1.1.13.1.5",  // breast projection X-ray for processing
    "1.2.840.10008.5.1.4.1.1.20",  // nuclear medicine
    "1.2.840.10008.5.1.4.1.1.66",  // raw data
    "1.2.840.10008.5.1.4.1.1.66.1",  // spatial registration
    "1.2.840.10008.5.1.4.1.1.66.2",  // spatial fiducials
    "1.2.840.10008.5.1.4.1.1.67",  // real world value mapping
    "1.2.840.10008.5.1.4.1.1.77.1",  // VL image, retired
    "1.2.840.10008.5.1.4.1.1.77.1.1",  // VL endoscopic
    "1.2.840.10008.5.1.4.1.1.77.1.1.1",  // video endoscopic
    "1.2.840.10008.5.1.4.1.1.77.1.2",  // VL microscopic
    "1.2.840.10008.5.1.4.1.1.77.1.2.1",  // video microscopic
    "1.2.840.10008.5.1.4.1.1.77.1.3",  // VL slide-coordinates microscopic
    "1.2.840.10008.5.1.4.1.1.77.1.4",  // VL photographic
    "1.2.840.10008.5.1.4.1.1.77.1.4.1",  // video photographic
    "1.2.840.10008.5.1.4.1.1.77.1.5.1",  // ophthalmic photography 8 bit
    "1.2.840.10008.5.1.4.1.1.77.1.5.2",  // ophthalmic photography 16 bit
    "1.2.840.10008.5.1.4.1.1.77.1.5.3",  // stereometric relationship
    "1.2.840.10008.5.1.4.1.1.77.1.5.4",  // ophthalmic tomography
    "1.2.840.10008.5.1.4.1.1.77.2",  // VL multi-frame, retired
    "1.2.840.10008.5.1.4.1.1.88.1",  // SR text, trial, retired
    "1.2.840.10008.5.1.4.1.1.88.2",  // SR audio, trial, retired
    "1.2.840.10008.5.1.4.1.1.88.3",  // SR detail, trial, retired
    "1.2.840.10008.5.1.4.1.1.88.4",  // SR comprehensive, trial, retired
    "1.2.840.10008.5.1.4.1.1.88.11",  // basic text SR
    "1.2.840.10008.5.1.4.1.1.88.22",  // enhanced SR
    "1.2.840.10008.5.1.4.1.1.88.33",  // comprehensive SR
    "1.2.840.10008.5.1.4.1.1.88.40",  // procedure log
    "1.2.840.10008.5.1.4.1.1.88.50",  // mammography CAD SR
    "1.2.840.10008.5.1.4.1.1.88.59",  // key object selection
    "1.2.840.10008.5.1.4.1.1.88.65",  // chest CAD SR
    "1.2.840.10008.5.1.4.1.1.88.67",  // X-ray radiation dose SR
    "1.2.840.10008.5.1.4.1.1.104.1",  // encapsulated PDF
    "1.2.840.10008.5.1.4.1.1.128",  // PET
    "1.2.840.10008.5.1.4.1.1.129",  // PET curve
    "1.2.840.10008.5.1.4.1.1.481.1",  // RT image
    "1.2.840.10008.5.1.4.1.1.481.2",  // RT dose
    "1.2.840.10008.5.1.4.1.1.481.3",  // RT structure set
    "1.2.840.10008.5.1.4.1.1.481.4",  // RT beams treatment record
    "1.2.840.10008.5.1.4.1.1.481.5",  // RT plan
    "1.2.840.10008.5.1.4.1.1.481.6",  // RT brachy treatment record
    "1.2.840.10008.5.1.4.1.1.481.7",  // RT treatment summary record
    "1.3.46.670589.2.5.1.1",  // a private class
};

const std::size_t kStorageSopClassCount = sizeof kStorageSopClassUIDs / sizeof kStorageSopClassUIDs[0];
