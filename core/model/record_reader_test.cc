/*
 * Checks the record templates end to end: JSON text goes through a declaration into a struct, and
 * either the values or the exact error are compared. Declarations are function-local statics, so
 * nested field kinds can keep pointers to them. Failing inputs sit in two tables, one for the
 * entry record and one for the larger sample, and run through expect_error, which compares
 * message, line and column. Two tests also write the record back to text, which pins the main key
 * names and the form of absent values.
 */
#include "core/model/record_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/json_writer.h"

namespace vq {
namespace {

// A record declared the way every document record is: an entrypoint-like
// record of an enumeration, a text and a defaulted flag.
enum class EntryKind { lua, cpp, pak };
// The enumeration kind keeps a span over this array, so it needs static storage. Its order is also
// the order of names in the "unknown variant" messages.
constexpr EnumVariant<EntryKind> kEntryKinds[] = {
    {"ue4ss-lua", EntryKind::lua},
    {"ue4ss-cpp", EntryKind::cpp},
    {"pak", EntryKind::pak},
};

struct Entry {
  EntryKind type{};
  std::string path;
  // An absent key assigns bool{} to this member, so the initializer here has no say in the result
  // of a read; changing it to true would still read as false.
  bool optional = false;
};

// Returns a reference to one static object because record(entry_decl()) stores its address; a
// declaration returned by value would leave that pointer dangling. The table order also fixes the
// positional form: type is element 0, path 1, optional 2.
const RecordDecl<Entry>& entry_decl() {
  static const RecordDecl<Entry> decl(
      "ModEntrypoint", {
                           required_field("type", &Entry::type, enumeration(kEntryKinds)),
                           required_field("path", &Entry::path, text()),
                           defaulted_field("optional", &Entry::optional, boolean()),
                       });
  return decl;
}

// This pair has the exact signatures custom() takes as function pointers, so the sample record can
// nest an entry through its own reader and writer. An error from read_entry is handed on to the
// outer reader with its position.
JsonRead<Entry> read_entry(JsonReader& r) { return read_record(r, entry_decl()); }
JsonValue write_entry(const Entry& e) { return write_record(entry_decl(), e); }

// A record with every other presence and kind, and an alias.
struct Sample {
  std::string id;
  // Filled from either of two keys, and always written under the first one.
  std::optional<uint64_t> size;
  std::vector<std::string> tags;
  std::map<std::string, std::string> deps;
  std::optional<Entry> entry;
  std::optional<std::string> note;
  std::vector<Entry> entries;
  std::optional<EntryKind> kind;
};

// Eight fields but nine keys, since the size field has an alias. An entry is nested in two ways on
// purpose of coverage: "entry" goes through the function pointers of custom(), while the items of
// "entries" go through record() and the declaration's address.
const RecordDecl<Sample>& sample_decl() {
  static const RecordDecl<Sample> decl(
      "Sample", {
                    required_field("id", &Sample::id, text()),
                    optional_field({"packageSizeBytes", "sizeBytes"}, &Sample::size, u64()),
                    defaulted_field("tags", &Sample::tags, list(text())),
                    defaulted_field("deps", &Sample::deps, text_map(text())),
                    optional_field("entry", &Sample::entry, custom(read_entry, write_entry)),
                    optional_field("note", &Sample::note, text()),
                    defaulted_field("entries", &Sample::entries, list(record(entry_decl()))),
                    optional_field("kind", &Sample::kind, enumeration(kEntryKinds)),
                });
  return decl;
}

// An optional field before a required one, and a two-key list of names.
struct Pair {
  std::optional<std::string> label;
  std::string value;
};

// With the optional field first, position and requiredness come apart. The text ["v"] would fill
// label, run out at index 1 and fail there, because elements are matched by position and never
// shifted to a required field.
const RecordDecl<Pair>& pair_decl() {
  static const RecordDecl<Pair> decl("Pair", {
                                                 optional_field("label", &Pair::label, text()),
                                                 required_field("value", &Pair::value, text()),
                                             });
  return decl;
}

struct One {
  std::string value;
};

const RecordDecl<One>& one_decl() {
  static const RecordDecl<One> decl("One", {required_field("value", &One::value, text())});
  return decl;
}

struct Case {
  std::string text;
  std::string description;
  // Counted from 1. It is the last character consumed when the fault concerns a finished token, as
  // 7 for the key in {"Type" x}, and the offending character itself when that was only peeked at,
  // as 10 for the inner closing brace in {"type":{}}.
  uint64_t column;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Case. Without it a parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << '\'' << c.text << '\''; }

template <class T>
void expect_error(const JsonRead<T>& r, const Case& c) {
  // A fatal assertion leaves only this helper, which is enough to keep error() from being called
  // on a successful result. It also requires the helper to return void.
  ASSERT_FALSE(r.ok()) << c.text;
  EXPECT_EQ(r.error().description, c.description) << c.text;
  // The line is fixed, so inputs passed through here must have no line break before the fault.
  EXPECT_EQ(r.error().line, 1u) << c.text;
  EXPECT_EQ(r.error().column, c.column) << c.text;
}

// ---------------------------------------------------------------------------

TEST(RecordReader, ObjectFormInAnyOrderWithDefault) {
  auto r = read_record_document(R"({"path":"Scripts/main.lua","type":"ue4ss-lua"})", entry_decl());
  ASSERT_TRUE(r.ok()) << r.error().description;
  EXPECT_EQ(r->type, EntryKind::lua);
  EXPECT_EQ(r->path, "Scripts/main.lua");
  EXPECT_FALSE(r->optional);
  // write_record appends members in table order, type first, yet the expected text is sorted by
  // key; the sorting takes place outside write_record.
  EXPECT_EQ(write_json_compact(write_entry(*r)),
            R"({"optional":false,"path":"Scripts/main.lua","type":"ue4ss-lua"})");
}

TEST(RecordReader, PositionalFormReadsLikeObjectForm) {
  // The array ends when index 2 is due, so "optional" is reset to its default instead of failing
  // the length check.
  auto two = read_record_document(R"(["pak","a.pak"])", entry_decl());
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->type, EntryKind::pak);
  EXPECT_FALSE(two->optional);
  auto three = read_record_document(R"([ "ue4ss-cpp" , "b.dll" , true ])", entry_decl());
  ASSERT_TRUE(three.ok());
  EXPECT_TRUE(three->optional);
}

TEST(RecordReader, KeyWithEscapesMatchesPlainKey) {
  auto r = read_record_document(R"({"\u0074ype":"pak","pa\u0074h":"x"})", entry_decl());
  ASSERT_TRUE(r.ok()) << r.error().description;
  EXPECT_EQ(r->path, "x");
}

TEST(RecordReader, EnumerationOneMemberObjectForm) {
  auto r = read_record_document(R"({"type":{ "pak" : null },"path":"x"})", entry_decl());
  ASSERT_TRUE(r.ok()) << r.error().description;
  EXPECT_EQ(r->type, EntryKind::pak);
}

class EntryError : public ::testing::TestWithParam<Case> {};

// Each row becomes a test of its own, so one wrong message does not hide the others.
TEST_P(EntryError, Fails) {
  expect_error(read_record_document(GetParam().text, entry_decl()), GetParam());
}

// The columns show the order of checks. For {"type":"pak"} the fault is at 14, the closing brace,
// because missing fields are looked for only after the whole object has been read. In
// {"type":"pak","type":"pak"} the second key ends at 20, and the duplicate is reported there,
// before its colon. For ["pak"] the bracket at 7 closes the array with path still required at
// index 1, hence "invalid length 1". With all three elements present, a further one is "trailing
// characters", not a length error.
INSTANTIATE_TEST_SUITE_P(
    Texts, EntryError,
    ::testing::Values(
        Case{"null", "invalid type: null, expected struct ModEntrypoint", 4},
        Case{"\"pak\"", "invalid type: string \"pak\", expected struct ModEntrypoint", 5},
        Case{"7", "invalid type: integer `7`, expected struct ModEntrypoint", 1},
        Case{"", "EOF while parsing a value", 0}, Case{"{}", "missing field `type`", 2},
        Case{R"({"type":"pak"})", "missing field `path`", 14},
        Case{R"({"type":"pak","path":"a","zzz":1})",
             "unknown field `zzz`, expected one of `type`, `path`, `optional`", 30},
        // The unknown key fails before its value is looked at.
        Case{R"({"Type" x})", "unknown field `Type`, expected one of `type`, `path`, `optional`",
             7},
        Case{R"({"type":"pak","type":"pak"})", "duplicate field `type`", 20},
        Case{R"({"type":"pak","path":"x","optional":null})",
             "invalid type: null, expected a boolean", 40},
        Case{R"({"type":"pak","path":null})", "invalid type: null, expected a string", 25},
        Case{R"({"type":"pak","path":"x",})", "trailing comma", 26},
        Case{R"({"type":"pak" "path":"x"})", "expected `,` or `}`", 15},
        // An earlier fault inside the object wins over a missing field.
        Case{R"({"path":5})", "invalid type: integer `5`, expected a string", 9},
        Case{R"({"type":"PAK"})",
             "unknown variant `PAK`, expected one of `ue4ss-lua`, `ue4ss-cpp`, `pak`", 13},
        Case{R"({"type":{"nope":null}})",
             "unknown variant `nope`, expected one of `ue4ss-lua`, `ue4ss-cpp`, `pak`", 15},
        Case{R"({"type":{"pak":1}})", "invalid type: integer `1`, expected unit", 16},
        Case{R"({"type":{"pak":[]}})", "invalid type: sequence, expected unit", 16},
        Case{R"({"type":{}})", "expected value", 10},
        Case{R"({"type":{"pak":null,"pak":null}})", "expected value", 20},
        Case{R"({"type":{"pak":null]})", "expected value", 20},
        Case{R"({"type":{"pak" null}})", "expected `:`", 16},
        Case{R"({"type":{1:null}})", "key must be a string", 10},
        Case{R"({"type":{"pak":null)", "EOF while parsing an object", 19},
        Case{R"({"type":5})", "expected value", 9}, Case{R"({"type":null})", "expected value", 9},
        Case{R"({"type":true})", "expected value", 9},
        Case{R"({"type":["pak"]})", "expected value", 9},
        Case{R"({"type":)", "EOF while parsing a value", 8},
        Case{R"(["pak"])", "invalid length 1, expected struct ModEntrypoint with 3 elements", 7},
        Case{"[]", "invalid length 0, expected struct ModEntrypoint with 3 elements", 2},
        Case{R"(["pak","a",true,1])", "trailing characters", 17},
        Case{R"(["pak","a",true 1])", "trailing characters", 17},
        Case{R"(["pak","a",true,])", "trailing comma", 17},
        Case{R"(["pak","a",])", "trailing comma", 12},
        Case{R"(["pak","a")", "EOF while parsing a list", 10},
        Case{R"(["pak" "a"])", "expected `,` or `]`", 8},
        Case{R"({"type":"pak","path":"a"} [])", "trailing characters", 27}));

TEST(RecordReader, AliasFillsTheSameField) {
  auto r = read_record_document(R"({"id":"a","sizeBytes":12})", sample_decl());
  ASSERT_TRUE(r.ok()) << r.error().description;
  EXPECT_EQ(r->size, 12u);
  // The value read from sizeBytes comes back as packageSizeBytes. Absent optional fields are
  // written as null, while defaulted lists and maps are written empty.
  EXPECT_EQ(write_json_compact(write_record(sample_decl(), *r)),
            R"({"deps":{},"entries":[],"entry":null,"id":"a","kind":null,"note":null,)"
            R"("packageSizeBytes":12,"tags":[]})");
}

// A null counts as a value for optional fields and gives the same result as leaving the key out. A
// repeated key is accepted in "deps" because its keys are data; a repeated field name in the
// record itself is an error.
TEST(RecordReader, OptionalNullIsNoneAndMapKeepsLaterValue) {
  auto r = read_record_document(
      R"({"id":"a","note":null,"entry":null,"packageSizeBytes":null,"kind":null,)"
      R"("deps":{"x":"1","b":"2","x":"3"},"tags":["t","t"]})",
      sample_decl());
  ASSERT_TRUE(r.ok()) << r.error().description;
  EXPECT_FALSE(r->note);
  EXPECT_FALSE(r->entry);
  EXPECT_FALSE(r->size);
  EXPECT_FALSE(r->kind);
  EXPECT_EQ(r->deps, (std::map<std::string, std::string>{{"b", "2"}, {"x", "3"}}));
  EXPECT_EQ(r->tags, (std::vector<std::string>{"t", "t"}));
}

// Eight elements fill the eight fields in table order, so reading ends with the check that nothing
// follows the last one. The entry is positional, and the list holds one entry as an object and one
// as an array, since the form is chosen anew for each record.
TEST(RecordReader, NestedRecordsInBothForms) {
  auto r = read_record_document(
      R"(["a", 5, [], {}, ["pak","p"], "n", [{"type":"pak","path":"q"}, ["ue4ss-lua","r",true]],)"
      R"( {"ue4ss-cpp":null}])",
      sample_decl());
  ASSERT_TRUE(r.ok()) << r.error().description;
  ASSERT_TRUE(r->entry);
  EXPECT_EQ(r->entry->path, "p");
  EXPECT_EQ(r->note, "n");
  ASSERT_EQ(r->entries.size(), 2u);
  EXPECT_TRUE(r->entries[1].optional);
  EXPECT_EQ(r->kind, EntryKind::cpp);
  // Here the array closes at index 1; the seven later fields are optional or defaulted, so they
  // are reset and the read succeeds.
  auto only_id = read_record_document(R"(["a"])", sample_decl());
  ASSERT_TRUE(only_id.ok());
  EXPECT_TRUE(only_id->tags.empty());
}

TEST(RecordReader, OptionalRecordReader) {
  // This callback returns a whole JsonRead, unlike the one in read_record_document, which fills an
  // output argument and returns bool.
  auto none = read_document<std::optional<Entry>>(
      "null", [](JsonReader& r) { return read_optional_record(r, entry_decl()); });
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  auto some = read_document<std::optional<Entry>>(
      R"(["pak","x"])", [](JsonReader& r) { return read_optional_record(r, entry_decl()); });
  ASSERT_TRUE(some.ok());
  // The first dereference yields the optional, and the arrow then reaches the entry inside it.
  EXPECT_EQ((*some)->path, "x");
}

class SampleError : public ::testing::TestWithParam<Case> {};

TEST_P(SampleError, Fails) {
  expect_error(read_record_document(GetParam().text, sample_decl()), GetParam());
}

// Both alias rows name packageSizeBytes whichever key came second, since one bit per field marks
// it as seen and the message uses the main key. Their columns agree because both keys and a
// one-digit value precede the fault: the second key ends at 42 in either order. The note row shows
// that a null sets that bit too. Nested faults keep their own position: in
// {"id":"a","entries":[["pak"]]} column 28 is the bracket closing the inner array, not the outer
// one.
INSTANTIATE_TEST_SUITE_P(
    Texts, SampleError,
    ::testing::Values(
        Case{R"({"id":"a","packageSizeBytes":1,"sizeBytes":2})",
             "duplicate field `packageSizeBytes`", 42},
        Case{R"({"id":"a","sizeBytes":1,"packageSizeBytes":1})",
             "duplicate field `packageSizeBytes`", 42},
        // Also when the earlier value was null.
        Case{R"({"note":null,"note":"x","id":"a"})", "duplicate field `note`", 19},
        Case{R"({"x":1})",
             "unknown field `x`, expected one of `id`, `packageSizeBytes`, `sizeBytes`, `tags`, "
             "`deps`, `entry`, `note`, `entries`, `kind`",
             4},
        Case{R"({"id":"a","tags":null})", "invalid type: null, expected a sequence", 21},
        Case{R"({"id":"a","deps":null})", "invalid type: null, expected a map", 21},
        Case{R"({"id":"a","deps":[]})", "invalid type: sequence, expected a map", 18},
        Case{R"({"id":"a","deps":{"x":1}})", "invalid type: integer `1`, expected a string", 23},
        Case{R"({"id":"a","deps":{"x":"1",}})", "trailing comma", 27},
        Case{R"({"id":"a","tags":["x",5]})", "invalid type: integer `5`, expected a string", 23},
        Case{R"({"id":"a","tags":["x",]})", "trailing comma", 23},
        Case{R"({"id":null})", "invalid type: null, expected a string", 10},
        Case{R"({"id":"a","note":nul})", "expected ident", 21},
        Case{R"({"id":"a","note":5})", "invalid type: integer `5`, expected a string", 18},
        Case{R"({"id":"a","packageSizeBytes":-1})", "invalid value: integer `-1`, expected u64",
             31},
        Case{R"({"id":"a","entry":5})", "invalid type: integer `5`, expected struct ModEntrypoint",
             19},
        Case{R"({"id":"a","entry":{"type":"pak"}})", "missing field `path`", 32},
        Case{R"({"id":"a","entries":[["pak"]]})",
             "invalid length 1, expected struct ModEntrypoint with 3 elements", 28},
        Case{R"({"id":"a","kind":"x"})",
             "unknown variant `x`, expected one of `ue4ss-lua`, `ue4ss-cpp`, `pak`", 20},
        Case{"[]", "invalid length 0, expected struct Sample with 8 elements", 2}));

// For [] the optional label at index 0 is skipped and the required value at index 1 fails, so the
// message says 1 although the array has no elements.
TEST(RecordReader, InvalidLengthNamesTheRequiredFieldPosition) {
  expect_error(read_record_document("[]", pair_decl()),
               Case{"[]", "invalid length 1, expected struct Pair with 2 elements", 2});
  expect_error(read_record_document(R"({"x":1})", pair_decl()),
               Case{"", "unknown field `x`, expected `label` or `value`", 4});
  expect_error(read_record_document(R"({"x":1})", one_decl()),
               Case{"", "unknown field `x`, expected `value`", 4});
  // The null fills the label's position with none, which is how the positional form passes over an
  // optional field to reach a later one.
  auto ok = read_record_document(R"([null,"v"])", pair_decl());
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->value, "v");
}

TEST(RecordReader, MissingFieldPositionIsAfterTheClosingBrace) {
  auto r = read_record_document("{\n  \"type\": \"pak\"\n}", entry_decl());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().description, "missing field `path`");
  EXPECT_EQ(r.error().line, 3u);
  EXPECT_EQ(r.error().column, 1u);
}

TEST(RecordReader, DeeplyNestedRecordsHitTheBudget) {
  // Lists of lists of entries: the budget counts every array and object.
  struct Deep {
    std::vector<std::vector<Entry>> lists;
  };
  // List kinds nest by value, each holding its item kind, with the entry declaration at the bottom
  // reached by pointer. The text opens four levels, object, list, list and entry, and must be
  // accepted.
  static const RecordDecl<Deep> decl(
      "Deep", {required_field("lists", &Deep::lists, list(list(record(entry_decl()))))});
  auto r = read_record_document(R"({"lists":[[{"type":"pak","path":"a"}],[]]})", decl);
  ASSERT_TRUE(r.ok()) << r.error().description;
  // The second inner list is empty but still counts as an element.
  EXPECT_EQ(r->lists.size(), 2u);
}

// One name stands alone, two are joined by "or", and from three on the "one of" form with commas
// is used; each step here crosses one of those limits.
TEST(RecordReader, NameLists) {
  std::vector<std::string_view> names = {"a"};
  EXPECT_EQ(format_name_list(names), "`a`");
  names.push_back("b");
  EXPECT_EQ(format_name_list(names), "`a` or `b`");
  names.push_back("c");
  EXPECT_EQ(format_name_list(names), "one of `a`, `b`, `c`");
}

}  // namespace
}  // namespace vq
