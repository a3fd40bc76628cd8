#!/usr/bin/python3
"""Writes a benchmark set of CT instances: small ones and 512x512 ones, one study each."""
import os
import sys

from array import array

from ct_instance import ct_instance

ROOT = "2.16.999.548210.7734.1.5.99"


def pixels(size, cache={}):
    if size not in cache:
        cache[size] = array("H", (i % 4096 for i in range(size * size))).tobytes()
    return cache[size]


def write(path, study, series, index, size):
    ds = ct_instance(f"{series}.{index}", study, series, size, pixels(size))
    ds.PatientID = "BENCH"
    ds.PatientName = "Bench^Patient"
    ds.StudyDate = "20240315"
    ds.InstanceNumber = index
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
