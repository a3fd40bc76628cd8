/*
 * Checks AddConvertedElement, which turns one fake result column into a response element whose tag
 * and VR come from the dictionary entry named like the column. Each case converts into a data set
 * and reads the element back as text. The same column value can therefore give a value, an empty
 * element or no element, depending on the attribute's representation and the column's type code.
 * Two more tests cover an element that is already present and the report printed for an
 * unsupported attribute.
 */
#include <gtest/gtest.h>

#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "fake_results.h"
#include "toolkit/values/dictionary_keyword.h"
#include "server/query/result_conversion.h"

using servertest::FakeField;

namespace {

// Stands for a missing element, so "no element" and "an element with an empty value" compare
// differently.
const char* const kAbsent = "<absent>";

// The element's value as text, "" for an element without a value, kAbsent when there is none.
std::string ElementText(DcmItem& item, const DcmTagKey& tag)
{
    DcmElement* element = nullptr;
    if (item.findAndGetElement(tag, element).bad())
        return kAbsent;
    OFString text;
    element->getOFStringArray(text);
    return text.c_str();
}

std::string Convert(FakeField column, DcmDataset& response)
{
    // Value-initialized, then filled by the dictionary lookup; the tag takes the entry's key and
    // VR, so StudyDate converts as a date while PatientID converts as text.
    DictionaryKeyword keyword{};
    EXPECT_TRUE(FindDictionaryKeyword(column.Name(), keyword)) << column.Name();
    const DcmTag tag(keyword.key, DcmVR(keyword.vr));
    AddConvertedElement(response, tag, column);
    return ElementText(response, tag);
}

DBDATE Date(int y, int m, int d)
{
    return DBDATE{static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d)};
}

DBTIMESTAMP Stamp(int y, int mo, int d, int h, int mi, int s)
{
    // The last field, 123, never shows in any expected text.
    return DBTIMESTAMP{static_cast<int16_t>(y),  static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
                       static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s), 123};
}

}  // namespace

// The text "70000 rows" gives 4464: its leading number is read, then wrapped to the 16 bits of
// Rows, 70000 - 65536 = 4464; a long of 70000 wraps the same way.
TEST(ResultConversion, ByRepresentationAndTypeCode)
{
    // Shared by three cases: for a TM attribute it gives 083005, and for the DT
    // AcquisitionDateTime it gives an empty value rather than no element.
    const DBTIME time{8, 30, 5};
    struct Case {
        FakeField column;
        std::string expected;
    } cases[] = {
        {FakeField::Text("PatientName", "Doe^John"), "Doe^John"},
        // dates: records, text with any separator, ranges as they are, invalid dates empty
        {FakeField::Of("StudyDate", FieldDate, Date(2024, 3, 15)), "20240315"},
        {FakeField::Of("StudyDate", FieldTimestamp, Stamp(2024, 3, 15, 8, 30, 5)), "20240315"},
        {FakeField::Text("StudyDate", "2024-03-15"), "20240315"},
        {FakeField::Text("StudyDate", "2024/03/15"), "20240315"},
        {FakeField::Text("StudyDate", "20240315"), "20240315"},
        {FakeField::Text("StudyDate", "20240101-20240131"), "20240101-20240131"},
        {FakeField::Text("StudyDate", "2024-02-30"), ""},
        {FakeField::Of("StudyDate", FieldDate, Date(2024, 13, 1)), ""},
        {FakeField::Of("StudyDate", FieldLong, int32_t(20240315)), kAbsent},
        {FakeField::Of("AcquisitionDateTime", FieldDate, Date(2024, 3, 15)), "20240315000000"},
        {FakeField::Of("AcquisitionDateTime", FieldTime, time), ""},
        {FakeField::Of("AcquisitionDateTime", FieldTimestamp, Stamp(2024, 3, 15, 8, 30, 5)), "20240315083005"},
        {FakeField::Of("StudyTime", FieldTime, time), "083005"},
        {FakeField::Of("StudyTime", FieldTimestamp, Stamp(2024, 3, 15, 23, 59, 58)), "235958"},
        {FakeField::Of("StudyTime", FieldTime, DBTIME{24, 0, 0}), ""},
        {FakeField::Text("StudyTime", "0830"), "0830"},
        // text attributes take any value as text, never reading it as a string object
        {FakeField::Of("NumberOfStudyRelatedInstances", FieldLong, int32_t(12)), "12"},
        {FakeField::Text("NumberOfStudyRelatedInstances", "12"), "12"},
        {FakeField::Of("PatientID", FieldLong, int32_t(-12345)), "-12345"},
        {FakeField::Of("PatientID", FieldUnsignedLong, uint32_t(4000000000u)), "4000000000"},
        {FakeField::Of("PatientID", FieldShort, int16_t(-7)), "-7"},
        {FakeField::Of("PatientID", FieldUnsignedShort, uint16_t(65535)), "65535"},
        {FakeField::Of("PatientID", FieldDouble, 2.5), "2.5"},
        {FakeField::Of("PatientID", FieldDate, Date(2024, 3, 15)), "20240315"},
        {FakeField::Of("PatientID", FieldLong, int32_t(12), 2), kAbsent},  // too small to hold its type
        {FakeField::Of("PatientID", FieldSubQuery, int32_t(1)), kAbsent},
        // numbers
        {FakeField::Text("Rows", "512"), "512"},
        {FakeField::Text("Rows", "70000 rows"), "4464"},
        {FakeField::Of("Rows", FieldLong, int32_t(70000)), "4464"},
        {FakeField::Of("Rows", FieldUnsignedShort, uint16_t(512)), "512"},
        {FakeField::Of("Rows", FieldDouble, 512.0), ""},
        {FakeField::Of("ReferencePixelX0", FieldLong, int32_t(-5)), "-5"},
        {FakeField::Text("ReferencePixelX0", "-7"), "-7"},
        {FakeField::Of("ReferencePixelX0", FieldUnsignedLong, uint32_t(5)), kAbsent},
        {FakeField::Of("TagAngleSecondAxis", FieldShort, int16_t(-3)), "-3"},
        {FakeField::Of("SimpleFrameList", FieldUnsignedLong, uint32_t(4000000000u)), "4000000000"},
        {FakeField::Of("RecommendedDisplayFrameRateInFloat", FieldDouble, 2.5), "2.5"},
        {FakeField::Of("RealWorldValueSlope", FieldDouble, 0.125), "0.125"},
        {FakeField::Text("RealWorldValueSlope", "1.5"), "1.5"},
        // not representable
        {FakeField::Text("PixelData", "abc"), kAbsent},
    };
    // Each case gets a fresh data set, because an element already present can change the result,
    // as the next test shows.
    for (Case& c : cases) {
        // Names repeat across cases, so the trace adds the numeric type code to tell them apart.
        SCOPED_TRACE(std::string(c.column.Name()) + " type " + std::to_string(c.column.Type()));
        DcmDataset response;
        EXPECT_EQ(Convert(c.column, response), c.expected);
    }
}

TEST(ResultConversion, DateValuesKeepAnEarlierElementOthersReplaceIt)
{
    DcmDataset response;
    response.putAndInsertString(DCM_StudyDate, "19990101");
    // A single date leaves the earlier 19990101 in place, whether it comes as a record or as text.
    EXPECT_EQ(Convert(FakeField::Of("StudyDate", FieldDate, Date(2024, 3, 15)), response), "19990101");
    EXPECT_EQ(Convert(FakeField::Text("StudyDate", "2024-03-15"), response), "19990101");
    // A range text is not a single date, so it replaces the earlier value.
    EXPECT_EQ(Convert(FakeField::Text("StudyDate", "20240101-"), response), "20240101-");

    response.putAndInsertString(DCM_PatientID, "OLD");
    // A non-date attribute takes the new value over the old one.
    EXPECT_EQ(Convert(FakeField::Of("PatientID", FieldLong, int32_t(7)), response), "7");
}

TEST(ResultConversion, EmptyElementReplacesAndUnsupportedIsReported)
{
    DcmDataset response;
    response.putAndInsertString(DCM_StudyDescription, "old");
    // The element goes back as present with an empty value, not as kAbsent.
    AddEmptyElement(response, DcmTag(DCM_StudyDescription, EVR_LO));
    EXPECT_EQ(ElementText(response, DCM_StudyDescription), "");

    // Uses gtest's internal capture; the unsupported PixelData column must print exactly this one
    // line, with the tag in (gggg,eeee) form.
    testing::internal::CaptureStderr();
    Convert(FakeField::Text("PixelData", "abc"), response);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Query attribute could not be added to result: (7fe0,0010). Type is not supported.\n");
}
