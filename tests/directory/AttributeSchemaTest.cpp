#include "platform/adsi/AttributeSchema.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
// A schema file as slapd reads it: definitions over several lines (continued by a space or a
// tab), CR LF line ends, other statements and comments between them, no LF after the last line.
constexpr char SchemaFile[] = "# comment\r\n"
                              "attributetype ( 1.1 NAME ( 'manager' 'boss' )\r\n"
                              "\tSYNTAX 1.3.6.1.4.1.1466.115.121.1.12 )\r\n"
                              "objectclass ( 9.9 NAME 'person' MAY ( count ) )\r\n"
                              "    SYNTAX 1.3.6.1.4.1.1466.115.121.1.27\r\n"
                              "ATTRIBUTETYPE ( 1.2 NAME 'count'\n"
                              "  EQUALITY integerMatch\n"
                              "  SYNTAX 1.3.6.1.4.1.1466.115.121.1.27{10} )\n"
                              "\n"
                              "attributetype ( 1.3 NAME 'exact' EQUALITY caseExactMatch\n"
                              "  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{64} )\n"
                              "attributetype ( 1.4 NAME 'sub' SUP exact )\n"
                              "attributetype ( 1.5 NAME 'count' SYNTAX 1.3.6.1.4.1.1466.115.121.1.7 )";

std::filesystem::path WrittenSchema()
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("schema-" + std::to_string(getpid()) + ".schema");
    std::ofstream(path, std::ios::binary) << SchemaFile;
    return path;
}
} // namespace

TEST(AttributeSchema, FileDefinitionsGiveTypesAndNames)
{
    const std::filesystem::path path = WrittenSchema();
    CAttributeSchema schema;
    ASSERT_TRUE(schema.LoadSchemaFile(path.string()));
    std::filesystem::remove(path);

    const struct
    {
        const char* attribute;
        ADSTYPE type;
    } cases[] = {
        {"manager", ADSTYPE_DN_STRING},
        {"BOSS", ADSTYPE_DN_STRING},            // an alias, in other case
        {"exact", ADSTYPE_CASE_EXACT_STRING},   // the length bound is not part of the syntax
        {"sub", ADSTYPE_CASE_EXACT_STRING},     // syntax and equality along SUP
        {"count", ADSTYPE_BOOLEAN},             // a later definition of a name replaces it
        {"person", ADSTYPE_CASE_IGNORE_STRING}, // an object class is no attribute
        {"unknown", ADSTYPE_CASE_IGNORE_STRING},
    };
    for (const auto& c : cases)
        EXPECT_EQ(schema.TypeOf(c.attribute), c.type) << c.attribute;
    EXPECT_EQ(schema.NamesOf("Manager"), (std::vector<std::string>{"Manager", "boss"}));
}

TEST(AttributeSchema, MissingFileIsSaid)
{
    CAttributeSchema schema;
    EXPECT_FALSE(schema.LoadSchemaFile("/nonexistent/directory.schema"));
}
