#!/usr/bin/python3
"""Writes a benchmark set of CT instances: small ones and 512x512 ones, one study each."""
import os
import sys

from array import array
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

CT = "1.2.840.10008.5.1.4.1.1.2"
ROOT = "2.16.999.548210.7734.1.5.99"


def pixels(size, cache={}):
    if size not in cache:
        cache[size] = array("H", (i % 4096 for i in range(size * size))).tobytes()
    return cache[size]


def write(path, study, series, index, size):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT
    meta.MediaStorageSOPInstanceUID = f"{series}.{index}"
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = CT
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID = study
    ds.SeriesInstanceUID = series
    ds.PatientID = "BENCH"
    ds.PatientName = "Bench^Patient"
    ds.Modality = "CT"
    ds.StudyDate = "20240315"
    ds.InstanceNumber = index
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = size
    ds.Columns = size
    ds.BitsAllocated = 16
    ds.BitsStored = 12
    ds.HighBit = 11
    ds.PixelRepresentation = 0
    ds.PixelData = pixels(size)
    ds.save_as(path, write_like_original=False)


def main():
    out, small, large = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    for name, count, size in (("small", small, 64), ("large", large, 512)):
        folder = os.path.join(out, name)
        os.makedirs(folder, exist_ok=True)
        study = f"{ROOT}.{size}"
        series = f"{study}.1"
        for i in range(1, count + 1):
            write(os.path.join(folder, f"{i:05d}.dcm"), study, series, i, size)


if __name__ == "__main__":
    main()
