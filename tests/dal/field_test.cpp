/*
 * Exercises the field wrappers that each carry one column value behind the IField interface. A
 * table pins down the byte size, numeric type code and printed text for every value kind it lists.
 * A second test checks that Value points at the field's own stored copy and which fields count as
 * null. A last test reads type codes that no Field type carries through FieldValueText.
 */
#include <gtest/gtest.h>

#include <memory>

#include "plugin/dal/field.h"

namespace {

TEST(Field, EachKindCarriesItsSizeTypeAndText)
{
    struct Case {
        std::unique_ptr<IField> field;
        uint64_t size;
        int type;
        std::string text;
    };
    // The expected text holds only the date and clock parts, so the trailing fraction is stored
    // but not printed; the reported size is 16.
    DBTIMESTAMP stamp{2009, 3, 7, 8, 5, 9, 123456789};
    int marker = 5;
    // Numbers print without zero padding, as in 2009-3-7 and 8:5:9. A double prints with six
    // significant digits, so 1234567.0 becomes 1.23457e+06. A void* field and a NullField both
    // report size 0, type 0 and empty text.
    Case cases[] = {
        {std::unique_ptr<IField>(new NullField("PatientName")), 0, 0, ""},
        {std::unique_ptr<IField>(new Field<std::string>("PatientName", "Doe", 3)), 3, 3, "Doe"},
        {std::unique_ptr<IField>(new Field<DBDATE>("StudyDate", DBDATE{2009, 3, 7})), 6, 1, "2009-3-7"},
        {std::unique_ptr<IField>(new Field<DBTIME>("StudyTime", DBTIME{0, 0, 0})), 6, 2, "0:0:0"},
        {std::unique_ptr<IField>(new Field<DBTIME>("StudyTime", DBTIME{8, 5, 9})), 6, 2, "8:5:9"},
        {std::unique_ptr<IField>(new Field<DBTIMESTAMP>("AcquisitionDateTime", stamp)), 16, 8, "2009-3-7 8:5:9"},
        {std::unique_ptr<IField>(new Field<int32_t>("Number", -2147483647 - 1)), 4, 4, "-2147483648"},
        {std::unique_ptr<IField>(new Field<uint32_t>("Number", 4294967295u)), 4, 5, "4294967295"},
        {std::unique_ptr<IField>(new Field<double>("Real", 1234567.0)), 8, 6, "1.23457e+06"},
        {std::unique_ptr<IField>(new Field<double>("Real", 0.5)), 8, 6, "0.5"},
        {std::unique_ptr<IField>(new Field<void*>("Other", &marker)), 0, 0, ""},
    };
    // The field's name is streamed with each failure so a broken case can be told apart in the
    // output.
    for (Case& c : cases) {
        EXPECT_EQ(c.size, c.field->Size()) << c.field->Name();
        EXPECT_EQ(c.type, c.field->Type()) << c.field->Name();
        EXPECT_EQ(c.text, c.field->ToString()) << c.field->Name();
    }
    // Name returns the text given at construction, checked here through the null field.
    EXPECT_STREQ("PatientName", cases[0].field->Name());
}

TEST(Field, ValuesPointAtTheFieldsOwnCopies)
{
    std::string text = "Doe";
    Field<std::string> name("PatientName", text, text.size());
    // Reassigning the source afterwards shows the field kept a copy of its own rather than a
    // reference.
    text = "changed";
    EXPECT_EQ("Doe", *static_cast<const std::string*>(name.Value()));
    EXPECT_FALSE(name.IsNull());
    // A string field given length 0 counts as null.
    EXPECT_TRUE(Field<std::string>("Empty", "", 0).IsNull());

    NullField none("PatientID");
    EXPECT_TRUE(none.IsNull());
    // A null field's Value still points at readable storage, and that storage reads as a zero
    // int32.
    EXPECT_EQ(0, *static_cast<const int32_t*>(none.Value()));

    int target = 1;
    Field<void*> pointer("Other", &target);
    // A pointer field counts as null even though it holds a real address, and its Value points at
    // the stored address itself.
    EXPECT_TRUE(pointer.IsNull());
    EXPECT_EQ(&target, *static_cast<void* const*>(pointer.Value()));

    Field<int32_t> number("Number", 7);
    EXPECT_FALSE(number.IsNull());
    EXPECT_EQ(7, *static_cast<const int32_t*>(number.Value()));
}

TEST(FieldValueText, CodesNoFieldCarriesStillRead)
{
    const int16_t shortValue = -12;
    const uint16_t unsignedShort = 65535;
    EXPECT_EQ("SUB_QUERY", FieldValueText(FieldSubQuery, nullptr));
    EXPECT_EQ("-12", FieldValueText(FieldShort, &shortValue));
    EXPECT_EQ("65535", FieldValueText(FieldUnsignedShort, &unsignedShort));
    // An unknown type code gives empty text instead of throwing.
    EXPECT_EQ("", FieldValueText(42, &shortValue));
}

}  // namespace
