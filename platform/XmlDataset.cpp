/*
 * Keeps a table column by column in deques, one deque per field, and converts it to and from a
 * flat XML data packet. Open resets the table with StartEmpty, reads the file and parses it with
 * ParseInPlace, and renames a damaged file aside. Save and Close write the text from ToXml through
 * WriteWholeFile. The setters and row methods call Changed, which sets modified_ and raises
 * revision_. Opening, parsing and closing raise revision_ without marking the table modified.
 * mayWrite_ is cleared when a file could not be read or set aside, or for an in-memory table, and
 * then Save refuses to write.
 */
#include "platform/XmlDataset.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <pugixml.hpp>

#include "platform/AtomicFile.h"

namespace fs = std::filesystem;

namespace {

// Text returns this by reference for number fields, so it has to outlive every caller's use of the
// result.
const std::string kEmpty;

// Gives the fieldtype attribute written for a field; Text, and any value outside the enumerators,
// falls through to "string".
const char* TypeName(TFieldType type) {
    switch (type) {
    case TFieldType::Int32: return "i4";
    case TFieldType::Int64: return "i8";
    case TFieldType::Text: break;
    }
    return "string";
}

// Accepts only a whole decimal integer: no sign other than '-', no spaces and no trailing text.
// For example "12x" stops at 'x' and fails, and "3000000000" parses but fails for an Int32 field
// because it is out of range.
bool ParseNumber(const char* text, TFieldType type, std::int64_t& value) {
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end || ptr == text) return false;
    if (type == TFieldType::Int32 && (value < std::numeric_limits<std::int32_t>::min() ||
                                      value > std::numeric_limits<std::int32_t>::max()))
        return false;
    return true;
}

// Appends text as the value of an attribute in double quotes. Control characters are written
// as character references so that names holding them survive the round trip.
void AppendEscaped(std::string& out, std::string_view text) {
    // Only the characters that would end or break a double-quoted attribute get entity
    // replacements; apostrophes are left as they are.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // The cast keeps bytes of 128 and above, such as UTF-8 sequences, from counting as
            // control characters where char is signed. For example a tab (9) is written as "&#9;".
            if (static_cast<unsigned char>(c) < 32) {
                out += "&#";
                out += std::to_string(static_cast<int>(c));
                out += ';';
            } else {
                out += c;
            }
        }
    }
}

// A free name for setting a damaged file aside: file.bad, file.bad2, file.bad3, ...
std::string SetAsideName(const std::string& file) {
    std::error_code ec;
    // Tries file.bad through file.bad999.
    for (int i = 1; i < 1000; ++i) {
        std::string name = file + ".bad" + (i == 1 ? std::string() : std::to_string(i));
        // When exists cannot check a name it reports false, so that name is taken as free.
        if (!fs::exists(name, ec)) return name;
    }
    // An empty name tells Open that all 999 names are taken; Open then reports "no free name".
    return {};
}

} // namespace

// Each table starts its revisions in a range of its own, so a cache keyed by table address and
// revision cannot mistake a new table for an old one at the same address.
TXmlDataset::TXmlDataset(std::vector<TFieldDef> fields)
    : fields_(std::move(fields)), columns_(fields_.size()) {
    // The counter is shared by all tables. The high 32 bits of revision_ hold the table number and
    // the low bits count changes, so the third table starts at 3 << 32 = 12884901888. Two tables
    // stay in separate ranges as long as each changes fewer than 2^32 times.
    static std::atomic<std::uint64_t> tables{0};
    revision_ = (++tables) << 32;
}

TXmlDataset::~TXmlDataset() { Close(); }

// A linear search; when two fields share a name, the first one wins.
int TXmlDataset::FieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == name) return static_cast<int>(i);
    return -1;
}

std::size_t TXmlDataset::RowCount() const {
    if (fields_.empty()) return 0;
    // Column 0 stands for all columns, because Insert, Delete and DeleteFirst change each column
    // at the same position. A table with no fields has no rows.
    return IsText(0) ? columns_[0].texts.size() : columns_[0].numbers.size();
}

const std::string& TXmlDataset::Text(std::size_t row, std::size_t field) const {
    // A number field gives kEmpty without touching its column; the row is not checked.
    return IsText(field) ? columns_[field].texts[row] : kEmpty;
}

std::int64_t TXmlDataset::Number(std::size_t row, std::size_t field) const {
    return IsText(field) ? 0 : columns_[field].numbers[row];
}

void TXmlDataset::SetText(std::size_t row, std::size_t field, std::string_view value) {
    // A write to a field of the other kind is dropped and does not raise the revision. Writing an
    // equal value still counts as a change.
    if (!IsText(field)) return;
    columns_[field].texts[row].assign(value);
    Changed();
}

void TXmlDataset::SetNumber(std::size_t row, std::size_t field, std::int64_t value) {
    if (IsText(field)) return;
    columns_[field].numbers[row] = value;
    Changed();
}

std::size_t TXmlDataset::Append() {
    // The new row goes at the end, so its index is the old count: with 5 rows, it is inserted at 5
    // and 5 is returned.
    Insert(RowCount());
    return RowCount() - 1;
}

// Text fields get their defaultText and number fields get 0. row may be at most RowCount().
void TXmlDataset::Insert(std::size_t row) {
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        auto& column = columns_[f];
        if (IsText(f))
            column.texts.insert(column.texts.begin() + static_cast<std::ptrdiff_t>(row),
                                fields_[f].defaultText);
        else
            column.numbers.insert(column.numbers.begin() + static_cast<std::ptrdiff_t>(row), 0);
    }
    Changed();
}

void TXmlDataset::Delete(std::size_t row) {
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        auto& column = columns_[f];
        if (IsText(f)) column.texts.erase(column.texts.begin() + static_cast<std::ptrdiff_t>(row));
        else column.numbers.erase(column.numbers.begin() + static_cast<std::ptrdiff_t>(row));
    }
    Changed();
}

// count is clamped, so with 3 rows a count of 10 deletes 3. A count of 0 returns before Changed,
// so the revision stays the same.
void TXmlDataset::DeleteFirst(std::size_t count) {
    count = std::min(count, RowCount());
    if (count == 0) return;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        auto& column = columns_[f];
        const auto n = static_cast<std::ptrdiff_t>(count);
        if (IsText(f)) column.texts.erase(column.texts.begin(), column.texts.begin() + n);
        else column.numbers.erase(column.numbers.begin(), column.numbers.begin() + n);
    }
    Changed();
}

void TXmlDataset::Clear() {
    // An empty table returns early, so clearing it neither marks it modified nor raises the
    // revision.
    if (RowCount() == 0) return;
    for (auto& column : columns_) {
        column.texts.clear();
        column.numbers.clear();
    }
    Changed();
}

void TXmlDataset::Changed() {
    // Save clears modified_ but leaves revision_ as it is, so derived caches stay valid across a
    // save.
    modified_ = true;
    ++revision_;
}

std::string TXmlDataset::ToXml() const {
    // Written by hand rather than through a DOM: a file memory may hold a million rows.
    std::string out;
    const std::size_t rows = RowCount();
    // Reserves about 32 bytes per value plus 256 for the header: 1000 rows of 4 fields reserve 256
    // + 128000.
    out.reserve(256 + rows * 64 * fields_.size() / 2);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    out += "<DATAPACKET Version=\"2.0\">\n  <METADATA>\n    <FIELDS>\n";
    for (const auto& field : fields_) {
        out += "      <FIELD attrname=\"";
        AppendEscaped(out, field.name);
        out += "\" fieldtype=\"";
        out += TypeName(field.type);
        out += '"';
        // Only text fields carry WIDTH; number fields are described by fieldtype alone.
        if (field.type == TFieldType::Text) out += " WIDTH=\"" + std::to_string(field.width) + '"';
        out += "/>\n";
    }
    out += "    </FIELDS>\n    <PARAMS/>\n  </METADATA>\n  <ROWDATA>\n";
    // to_chars writes no terminator, and the longest int64, "-9223372036854775808", needs 20 of
    // these 24 bytes.
    char number[24];
    for (std::size_t r = 0; r < rows; ++r) {
        out += "    <ROW";
        for (std::size_t f = 0; f < fields_.size(); ++f) {
            out += ' ';
            out += fields_[f].name;
            out += "=\"";
            if (IsText(f)) {
                AppendEscaped(out, columns_[f].texts[r]);
            } else {
                const auto end = std::to_chars(number, number + sizeof number,
                                               columns_[f].numbers[r]).ptr;
                out.append(number, end);
            }
            out += '"';
        }
        out += "/>\n";
    }
    out += "  </ROWDATA>\n</DATAPACKET>\n";
    return out;
}

TResult<> TXmlDataset::FromXml(std::string_view xml) {
    // The in-place parse overwrites its buffer, so the caller's text is copied first.
    std::string buffer(xml);
    return ParseInPlace(buffer);
}

TResult<> TXmlDataset::ParseInPlace(std::string& xml) {
    // Every failure is reported as an Invalid error, and the rows are left as they were before the
    // call.
    const auto fail = [](std::string why) {
        return TResult<>(TError{TErrorKind::Invalid, std::move(why), 0});
    };
    pugi::xml_document doc;
    // In place: a large file memory is not held twice while it is read.
    const auto parsed = doc.load_buffer_inplace(xml.data(), xml.size(), pugi::parse_default,
                                                pugi::encoding_utf8);
    if (!parsed)
        return fail(std::string("XML error at offset ") + std::to_string(parsed.offset) + ": " +
                    parsed.description());
    const auto packet = doc.child("DATAPACKET");
    const auto rowData = packet.child("ROWDATA");
    if (!packet || !rowData) return fail("not a data packet (DATAPACKET/ROWDATA missing)");

    // The rows are built in local columns and swapped in only after every ROW has parsed, so a
    // failure partway leaves columns_ untouched.
    std::vector<TColumn> columns(fields_.size());
    std::size_t index = 0;
    // Fields are matched by attribute name; the FIELDS metadata is not read, and extra attributes
    // are ignored. index counts ROW elements so messages give a 1-based row, such as "row 3: field
    // Size is not a number: 12x".
    for (auto row = rowData.child("ROW"); row; row = row.next_sibling("ROW"), ++index) {
        for (std::size_t f = 0; f < fields_.size(); ++f) {
            const auto attribute = row.attribute(fields_[f].name.c_str());
            if (IsText(f)) {
                // A missing text attribute takes the field's defaultText; a missing number
                // attribute stays 0 below.
                columns[f].texts.emplace_back(attribute ? attribute.value() : fields_[f].defaultText);
                continue;
            }
            std::int64_t value = 0;
            if (attribute && !ParseNumber(attribute.value(), fields_[f].type, value))
                return fail("row " + std::to_string(index + 1) + ": field " + fields_[f].name +
                            " is not a number: " + attribute.value());
            columns[f].numbers.push_back(value);
        }
    }
    columns_ = std::move(columns);
    // Parsed rows raise the revision but are not marked modified, so Close does not write them
    // back unless the file is missing.
    ++revision_;
    return {};
}

TDatasetOpenResult TXmlDataset::Open(std::string_view file) {
    TDatasetOpenResult result;
    if (active_) {
        result.state = TDatasetOpen::AlreadyOpen;
        return result;
    }
    // Every outcome after this point leaves an active, empty table named after file, even when
    // loading fails.
    StartEmpty(file, true);

    std::error_code ec;
    // When existence cannot be checked (ec set), the read below is tried and reports the problem.
    if (!fs::exists(fileName_, ec) && !ec) {
        result.state = TDatasetOpen::Missing;
        return result;
    }
    std::string content;
    const bool isFolder = fs::is_directory(fileName_, ec);
    // A folder is not read; an error from is_directory counts as not a folder.
    const TResult<> read = isFolder ? TResult<>() : ReadWholeFile(fileName_, content);
    if (isFolder || !read) {
        // Could be a permission problem that the user can mend: keep the file as it is.
        result.state = TDatasetOpen::Unreadable;
        result.message =
            "cannot read " + fileName_ + (isFolder ? ": a folder" : ": " + read.Error().Message);
        // Cleared so that Save refuses and Close never replaces a file that may still hold good
        // rows.
        mayWrite_ = false;
        return result;
    }
    const TResult<> parsed = ParseInPlace(content);
    if (parsed) {
        result.state = TDatasetOpen::Loaded;
        return result;
    }
    const std::string& why = parsed.Error().Message;
    const std::string aside = SetAsideName(fileName_);
    // Once the file is renamed away, mayWrite_ is still true and the file is absent, so Close
    // writes a fresh file there.
    if (!aside.empty() && std::rename(fileName_.c_str(), aside.c_str()) == 0) {
        result.state = TDatasetOpen::SetAside;
        result.setAsideAs = aside;
        result.message = fileName_ + " is damaged (" + why + "); set aside as " + aside;
        return result;
    }
    result.state = TDatasetOpen::Unreadable;
    // The reason is the errno left by the failed rename.
    const std::string reason = aside.empty() ? "no free name" : std::strerror(errno);
    result.message = fileName_ + " is damaged (" + why + ") and cannot be set aside: " +
                     reason + "; it will not be overwritten";
    mayWrite_ = false;
    return result;
}

void TXmlDataset::OpenInMemory() {
    // Clears mayWrite_ with an empty name, so Save refuses; it does nothing when the table is
    // already open.
    if (!active_) StartEmpty("", false);
}

void TXmlDataset::StartEmpty(std::string_view file, bool mayWrite) {
    fileName_.assign(file);
    for (auto& column : columns_) {
        column.texts.clear();
        column.numbers.clear();
    }
    // The rows are cleared without Changed, so the table starts unmodified while caches still see
    // a new revision.
    ++revision_;
    active_ = true;
    modified_ = false;
    mayWrite_ = mayWrite;
}

bool TXmlDataset::Save(std::string* error) {
    if (!active_) {
        if (error) *error = "the table is not open";
        return false;
    }
    if (!mayWrite_) {
        if (error) *error = fileName_ + " was not readable and is kept as it is";
        return false;
    }
    // Atomic write with mode 0600; the revision is not changed.
    if (const TResult<> written = WriteWholeFile(fileName_, ToXml(), 0600); !written) {
        if (error) *error = written.Error().Message;
        return false;
    }
    modified_ = false;
    return true;
}

bool TXmlDataset::Close(std::string* error) {
    if (!active_) return true;
    bool ok = true;
    std::error_code ec;
    // A file that is missing (a Missing or set-aside open) is written even when nothing changed,
    // so closing creates it. A failed existence check also counts as missing.
    if (modified_ || (mayWrite_ && !fs::exists(fileName_, ec))) ok = Save(error);
    active_ = false;
    modified_ = false;
    // The rows are dropped whether or not the save worked, so unsaved changes are lost when ok is
    // false. The field definitions stay for a later Open.
    for (auto& column : columns_) {
        column.texts.clear();
        column.numbers.clear();
    }
    ++revision_;
    return ok;
}
