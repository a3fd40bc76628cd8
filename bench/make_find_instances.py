#!/usr/bin/python3
"""Writes N small CT instances with the identities the C-FIND benchmark registers in the database:
instance i of patient BP<i/200>, study <ROOT>.<i/100>, series <study>.<(i%100)/50>, number i%50."""
import datetime
import os
import sys

from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

CT = "1.2.840.10008.5.1.4.1.1.2"
ROOT = "1.2.826.0.1.3680043.10.9"
PIXELS = bytes(8 * 8 * 2)


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    first_day = datetime.date(2020, 1, 1)
    for i in range(count):
        study = f"{ROOT}.{i // 100}"
        series = f"{study}.{(i % 100) // 50}"
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = CT
        meta.MediaStorageSOPInstanceUID = f"{series}.{i % 50}"
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = Dataset()
        ds.file_meta = meta
        ds.is_little_endian = True
        ds.is_implicit_VR = False
        ds.SOPClassUID = CT
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.StudyInstanceUID = study
        ds.SeriesInstanceUID = series
        ds.PatientID = f"BP{i // 200:06d}"
        ds.PatientName = f"BENCH^{i // 200}"
        ds.PatientBirthDate = "19700101"
        ds.PatientSex = "O"
        ds.StudyID = f"S{i // 100}"
        ds.AccessionNumber = f"ACC{i // 100}"
        ds.StudyDate = (first_day + datetime.timedelta(days=i // 100)).strftime("%Y%m%d")
        ds.StudyTime = "100000"
        ds.Modality = "CT"
        ds.SeriesNumber = (i % 100) // 50
        ds.InstanceNumber = i % 50
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.Rows = 8
        ds.Columns = 8
        ds.BitsAllocated = 16
        ds.BitsStored = 12
        ds.HighBit = 11
        ds.PixelRepresentation = 0
        ds.PixelData = PIXELS
        ds.save_as(os.path.join(out, f"{i:06d}.dcm"), write_like_original=False)


if __name__ == "__main__":
    main()
