#!/usr/bin/python3
"""Writes N small CT instances with the identities the C-FIND benchmark registers in the database:
instance i of patient BP<i/200>, study <ROOT>.<i/100>, series <study>.<(i%100)/50>, number i%50."""
import datetime
import os
import sys

from ct_instance import ct_instance

ROOT = "1.2.826.0.1.3680043.10.9"
PIXELS = bytes(8 * 8 * 2)


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    first_day = datetime.date(2020, 1, 1)
    for i in range(count):
        study = f"{ROOT}.{i // 100}"
        series = f"{study}.{(i % 100) // 50}"
        ds = ct_instance(f"{series}.{i % 50}", study, series, 8, PIXELS)
        ds.PatientID = f"BP{i // 200:06d}"
        ds.PatientName = f"BENCH^{i // 200}"
        ds.PatientBirthDate = "19700101"
        ds.PatientSex = "O"
        ds.StudyID = f"S{i // 100}"
        ds.AccessionNumber = f"ACC{i // 100}"
        ds.StudyDate = (first_day + datetime.timedelta(days=i // 100)).strftime("%Y%m%d")
        ds.StudyTime = "100000"
        ds.SeriesNumber = (i % 100) // 50
        ds.InstanceNumber = i % 50
        ds.save_as(os.path.join(out, f"{i:06d}.dcm"), write_like_original=False)


if __name__ == "__main__":
    main()
