/*
 * Tests QueryDefinition, which turns a query identifier data set into an iterable list of typed
 * keys. It also tests FindSubDefinition, which finds the nested definition of a sequence key by
 * keyword. Describe flattens a definition into one string, giving name, numeric field type, value
 * and size per key and recursing into sequences, so each test compares a single expected text. The
 * tests cover which elements become keys and with what type, sub-definition lookup, null
 * identifiers, and how values are normalized or refused under the matching rules.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcvrlo.h"
#include "fake_results.h"
#include "server/association/peltix_assoc.h"
#include "server/query/server_query_definition.h"

namespace {

// "Keyword:type=value/size", nested keys in braces; "null" for no value.
std::string Describe(IQueryDefinition* query)
{
    std::ostringstream text;
    bool first = true;
    // MoveFirst resets the cursor, so the same definition can be described more than once.
    for (query->MoveFirst(); !query->IsEnd(); query->MoveNext()) {
        IField* key = query->Current();
        text << (first ? "" : ";") << key->Name() << ":" << key->Type() << "=";
        first = false;
        // Value points to data whose type depends on Type; a null pointer marks a key with no
        // value to match.
        const void* value = key->Value();
        if (!value) {
            text << "null";
        } else {
            switch (key->Type()) {
            case FieldSubQuery:
                // A sequence key's value is its nested definition, described recursively inside
                // braces.
                text << "{" << Describe(static_cast<IQueryDefinition*>(const_cast<void*>(value))) << "}";
                break;
            case FieldLong:
                text << *static_cast<const int32_t*>(value);
                break;
            case FieldShort:
                text << *static_cast<const int16_t*>(value);
                break;
            case FieldUnsignedLong:
                text << *static_cast<const uint32_t*>(value);
                break;
            case FieldUnsignedShort:
                text << *static_cast<const uint16_t*>(value);
                break;
            case FieldDouble:
                text << *static_cast<const double*>(value);
                break;
            default:
                // Every other type is read as a C string, which covers the text, date, time and
                // date-time keys.
                text << static_cast<const char*>(value);
            }
        }
        text << "/" << key->Size();
    }
    return text.str();
}

}  // namespace

TEST(QueryDefinition, KeysByRepresentationInIdentifierOrder)
{
    DcmDataset identifier;
    identifier.putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
    identifier.putAndInsertString(DCM_PatientName, "DOE*");
    // An empty element still becomes a key, with a null value and size 0.
    identifier.insertEmptyElement(DCM_PatientBirthDate);
    identifier.putAndInsertString(DCM_AccessionNumber, "  ");  // padding alone is no value
    identifier.putAndInsertString(DCM_StudyDate, "20240101-20240131");
    identifier.putAndInsertUint16(DCM_Rows, 512);
    identifier.putAndInsertSint32(DCM_ReferencePixelX0, -5);
    identifier.putAndInsertSint16(DCM_TagAngleSecondAxis, -3);
    identifier.putAndInsertUint32(DCM_SimpleFrameList, 7);
    identifier.putAndInsertFloat32(DCM_RecommendedDisplayFrameRateInFloat, 2.5f);
    identifier.putAndInsertFloat64(DCM_RealWorldValueSlope, 1.5);
    identifier.putAndInsertUint8Array(DCM_PixelData, reinterpret_cast<const Uint8*>("ab"), 2);
    DcmItem* item = nullptr;
    // A one-item sequence becomes a sub-query key over that item's keys. The empty sequence below
    // still appears, with no keys, as the expected {} shows.
    identifier.findOrCreateSequenceItem(DCM_ReferencedStudySequence, item);
    item->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3");
    identifier.findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, item, 0);
    identifier.findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, item, 1);
    identifier.insertEmptyElement(DCM_ReferencedPatientSequence);
    // A private element has no dictionary keyword, so its key is named "Unknown Tag & Data" and
    // keeps its text.
    auto* privateText = new DcmLongString(DcmTag(0x0011, 0x1001, EVR_LO));
    privateText->putString("secret");
    identifier.insert(privateText);

    QueryDefinition definition(&identifier, nullptr);
    // Keys follow the data set's tag order, not insertion order. The retrieve level, the 64-bit
    // float, the pixel bytes and the two-item series sequence yield no key. Type numbers seen are
    // 1 date, 3 text, 4 signed 32-bit, 5 unsigned 32-bit, 6 the 32-bit float, 7 sequence, 9 signed
    // 16-bit and 10 unsigned 16-bit.
    EXPECT_EQ(Describe(&definition),
              "StudyDate:1=20240101-20240131/17;"
              "AccessionNumber:3=null/0;"
              "ReferencedStudySequence:7={ReferencedSOPInstanceUID:3=1.2.3/5}/0;"
              "ReferencedPatientSequence:7={}/0;"
              "SimpleFrameList:5=7/4;"
              "RecommendedDisplayFrameRateInFloat:6=2.5/4;"
              "PatientName:3=DOE*/4;"
              "PatientBirthDate:1=null/0;"
              "Unknown Tag & Data:3=secret/6;"
              "ReferencePixelX0:4=-5/4;"
              "TagAngleSecondAxis:9=-3/2;"
              "Rows:10=512/2");
    // No association was given, so the calling AE title is empty rather than null.
    EXPECT_STREQ(definition.GetCallingAETitle(), "");
}

TEST(QueryDefinition, SubDefinitionOnlyForSequenceKeys)
{
    DcmDataset identifier;
    DcmItem* item = nullptr;
    identifier.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, item);
    item->putAndInsertString(DCM_Modality, "MR");
    // The same keyword arriving as text must not be taken for a definition.
    auto* text = new DcmLongString(DcmTag(DCM_ReferencedStudySequence, EVR_LO));
    text->putString("not a sequence");
    identifier.insert(text);
    QueryDefinition definition(&identifier, nullptr);

    // Keyword lookup ignores case, so this oddly capitalized name still finds the scheduled
    // procedure step sequence.
    auto column = servertest::FakeField::Text("scheduledPROCEDUREStepSequence", "x");
    QueryDefinition* sub = FindSubDefinition(&definition, &column);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Describe(sub), "Modality:3=MR/2");

    auto mistyped = servertest::FakeField::Text("ReferencedStudySequence", "x");
    // A text element under a sequence keyword gives no sub-definition, and neither does an unknown
    // keyword or a null definition.
    EXPECT_EQ(FindSubDefinition(&definition, &mistyped), nullptr);
    auto unknown = servertest::FakeField::Text("OtherSequence", "x");
    EXPECT_EQ(FindSubDefinition(&definition, &unknown), nullptr);
    EXPECT_EQ(FindSubDefinition(nullptr, &column), nullptr);
}

TEST(QueryDefinition, NullIdentifiersAreRefusedQuietly)
{
    // A null identifier yields an empty definition: the cursor starts at the end and there is no
    // current key.
    QueryDefinition definition(nullptr, nullptr);
    EXPECT_TRUE(definition.IsEnd());
    EXPECT_EQ(definition.Current(), nullptr);

    PELTIXAssoc association;
    // The association's find and move handlers return null for a null identifier instead of
    // building a query.
    EXPECT_EQ(association.OnFindRequest(UID_FINDModalityWorklistInformationModel, nullptr), nullptr);
    EXPECT_EQ(association.OnMoveRequest(UID_MOVEStudyRootQueryRetrieveInformationModel, nullptr, "DEST"), nullptr);
}

// How a key's value enters: "*" alone and a name of empty components are universal, a name loses its
// trailing empty components, and a date, time or date-time that doesn't read refuses the query naming it.
TEST(QueryDefinition, KeysEnterAsTheMatchingRulesReadThem)
{
    struct Case {
        DcmTagKey tag;
        const char* value;
        const char* described;  // null: refused
        const char* why;
    } cases[] = {
        {DCM_AccessionNumber, "*", "AccessionNumber:3=null/0", nullptr},
        {DCM_AccessionNumber, " * ", "AccessionNumber:3=null/0", nullptr},
        {DCM_AccessionNumber, "**", "AccessionNumber:3=**/2", nullptr},
        {DCM_StudyDate, "*", "StudyDate:1=null/0", nullptr},
        {DCM_PatientName, "*", "PatientName:3=null/0", nullptr},
        {DCM_PatientName, "Doe^Jane^^^", "PatientName:3=Doe^Jane/8", nullptr},
        {DCM_PatientName, "Doe^Jane^ ^=^^^", "PatientName:3=Doe^Jane/8", nullptr},
        {DCM_PatientName, "^^^^", "PatientName:3=null/0", nullptr},
        {DCM_PatientName, "Doe^*^^", "PatientName:3=Doe^*/5", nullptr},
        {DCM_StudyDate, "20240229", "StudyDate:1=20240229/8", nullptr},
        {DCM_StudyDate, "2024.01.01-", "StudyDate:1=2024.01.01-/11", nullptr},
        {DCM_StudyDate, "2024-01-01", nullptr, "StudyDate: not a date or date range"},
        {DCM_StudyDate, "20241301", nullptr, "StudyDate: not a date or date range"},
        {DCM_StudyDate, "20230229", nullptr, "StudyDate: not a date or date range"},
        {DCM_StudyDate, "-", nullptr, "StudyDate: not a date or date range"},
        {DCM_StudyDate, "2024*", nullptr, "StudyDate: not a date or date range"},
        {DCM_StudyTime, "abc", nullptr, "StudyTime: not a time or time range"},
        {DCM_StudyTime, "2500", nullptr, "StudyTime: not a time or time range"},
        {DCM_StudyTime, "0960", nullptr, "StudyTime: not a time or time range"},
        {DCM_StudyTime, "0930-10", "StudyTime:2=0930-10/7", nullptr},
        {DCM_StudyTime, "093015.123456", "StudyTime:2=093015.123456/13", nullptr},
        {DCM_AcquisitionDateTime, "20240105090000-0500", "AcquisitionDateTime:8=20240105090000-0500/19", nullptr},
        {DCM_AcquisitionDateTime, "20240105-0500-20240106+0100",
         "AcquisitionDateTime:8=20240105-0500-20240106+0100/27", nullptr},
        {DCM_AcquisitionDateTime, "20240105-0500x", nullptr,
         "AcquisitionDateTime: not a date-time or date-time range"},
    };
    // Each case gets a fresh identifier holding one element, so that key alone decides whether the
    // query is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        DcmDataset identifier;
        identifier.putAndInsertString(c.tag, c.value);
        // Worked from the cases: "Doe^Jane^ ^=^^^" ends as "Doe^Jane" of size 8, because blank
        // components and the empty group are dropped. "**" stays as typed, since only a lone "*"
        // is universal. "20240229" passes while "20230229" is refused, 2023 not being a leap year,
        // and "0960" fails on its 60 minutes.
        QueryDefinition definition(&identifier, nullptr);
        uint16_t status = 0;
        std::string why;
        if (c.described) {
            EXPECT_FALSE(definition.Refused(status, why)) << why;
            EXPECT_EQ(Describe(&definition), c.described);
        } else {
            // A refusal reports STATUS_FIND_Failed_UnableToProcess and a reason naming the keyword
            // and what it failed to be.
            ASSERT_TRUE(definition.Refused(status, why));
            EXPECT_EQ(status, STATUS_FIND_Failed_UnableToProcess);
            EXPECT_EQ(why, c.why);
        }
    }
}
