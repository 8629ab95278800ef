/*
 * Keeps an INI file in memory as sections of the raw lines, so that a save writes the file back
 * unchanged apart from edited values. IniFileProblem vets and reads the file, and Parse splits it
 * into sections whose key lines carry lower-cased names for case-insensitive lookup. Serialize
 * joins the lines again with the detected line break and byte-order mark. All public calls lock
 * mutex_. Each write edits the lines and then Save rewrites the whole file, or inside a batch only
 * marks it dirty so that the outermost EndBatch writes once. Outside a batch, a failed write
 * restores the sections as they were before it.
 */
#include "platform/IniStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/TextCase.h"
#include "platform/UniqueFd.h"

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Blanks around names and values (a CR left by a CR LF file counts too).
std::string_view TrimBlanks(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Value as stored: blanks trimmed, then one pair of enclosing double quotes removed.
std::string DecodeValue(std::string_view raw) {
    std::string_view value = TrimBlanks(raw);
    // For example, `  "a b"  ` becomes `a b` and `""` becomes empty, while a lone `"` stays as it
    // is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Quotes a value that would not read back as itself.
std::string EncodeValue(std::string_view value) {
    // Quotes values with outer blanks or with quotes of their own: ` x` becomes `" x"`, and `"a"`
    // becomes `""a""`, which decodes back to `"a"`.
    if (TrimBlanks(value) != value || DecodeValue(value) != value)
        return "\"" + std::string(value) + "\"";
    return std::string(value);
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

namespace {

// A configuration beyond this is not one a person wrote; reading it whole would only cost
// memory (a link to /dev/zero never ends).
constexpr off_t kMaxFileBytes = 16 << 20;

// A line is not text when it holds a control byte other than tab or CR, or bytes that are no
// UTF-8. A file is not text when most of its lines are not; one stray line stays readable.
bool IsTextLine(std::string_view line) {
    size_t i = 0;
    while (i < line.size()) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            // LF never appears here because lines are split on it; DEL and every other C0 control
            // except tab and CR fail.
            if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F)
                return false;
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned minimum = 0;
        unsigned code = 0;
        // The lead byte sets the sequence length, the smallest code point it may encode and its
        // payload bits; for C3 A9, code = (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80 and is
        // accepted.
        if ((c & 0xE0) == 0xC0)
            length = 2, minimum = 0x80, code = c & 0x1F;
        else if ((c & 0xF0) == 0xE0)
            length = 3, minimum = 0x800, code = c & 0x0F;
        else if ((c & 0xF8) == 0xF0)
            length = 4, minimum = 0x10000, code = c & 0x07;
        else
            return false;
        // A sequence cut off by the end of the line is not text.
        if (i + length > line.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(line[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values above U+10FFFF and
        // UTF-16 surrogates.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool LooksLikeText(std::string_view bytes) {
    size_t lines = 0, bad = 0;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(pos, end - pos);
        pos = end + 1;
        // Blank lines are not counted, so a file of only blank lines still counts as text (0 bad
        // of 0).
        if (line.empty() || line == "\r")
            continue;
        ++lines;
        if (!IsTextLine(line))
            ++bad;
    }
    // Half or fewer bad lines pass: 2 bad of 4 is text, 3 of 5 is not.
    return bad * 2 <= lines;
}

}  // namespace

// Returns empty both for a usable file and for an absent one, and fills *bytes only in the usable
// case, so the caller sees an absent file as empty content.
std::string IniFileProblem(const std::string& path, std::string* bytes) {
    // Non-blocking, so that a FIFO is looked at instead of waited on.
    const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT)
            return {};
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    if (S_ISDIR(info.st_mode))
        return "is a folder";
    if (!S_ISREG(info.st_mode))
        return "is not a regular file";
    if (info.st_size > kMaxFileBytes)
        return "is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    std::string result;
    result.reserve(static_cast<size_t>(info.st_size));
    // The read is bounded as well, because st_size only tells what the file held when fstat ran;
    // EFBIG is reported as the same size problem.
    if (!ReadToEnd(fd.Get(), result, static_cast<std::size_t>(kMaxFileBytes))) {
        if (errno == EFBIG)
            return "is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
        return std::string("cannot be read: ") + std::strerror(errno);
    }
    if (!LooksLikeText(result))
        return "is not a text file (control bytes or invalid UTF-8 in most lines)";
    if (bytes != nullptr)
        *bytes = std::move(result);
    return {};
}

// An unusable file leaves an empty store with readable_ false, so writes are refused rather than
// overwriting it; an absent file counts as readable and empty.
TIniStore::TIniStore(std::string fileName) : fileName_(std::move(fileName)) {
    std::string bytes;
    loadProblem_ = IniFileProblem(fileName_, &bytes);
    readable_ = loadProblem_.empty();
    Parse(loadProblem_.empty() ? std::string_view(bytes) : std::string_view());
}

bool TIniStore::Reload() {
    std::string bytes;
    std::string problem = IniFileProblem(fileName_, &bytes);
    // The file is read before the lock is taken, so readers are not held up by the I/O.
    std::lock_guard lock(mutex_);
    loadProblem_ = std::move(problem);
    if (!loadProblem_.empty())
        return false;  // there but unusable: keep what we have
    // Parsing replaces every in-memory edit, including unsaved batch edits; the dirty flag is
    // cleared so that EndBatch does not write back the file just loaded.
    Parse(bytes);
    readable_ = true;
    batchDirty_ = false;
    return true;
}

std::string TIniStore::LoadProblem() const {
    std::lock_guard lock(mutex_);
    return loadProblem_;
}

void TIniStore::Parse(std::string_view bytes) {
    sections_.clear();
    sectionIndexValid_ = false;
    // Section 0 has no header and is never indexed, so its lines cannot be found by any section
    // name.
    sections_.emplace_back();  // lines before the first section
    // The first line ending decides the style: "a\r\nb\n" keeps CR LF, while "a\nb\r\n" stays LF
    // because a break was already seen.
    lineBreak_ = "\n";
    // Editors may start the file with a UTF-8 byte-order mark; it is no part of the first
    // line, and it goes back in front when the file is written.
    byteOrderMark_ = bytes.starts_with(kUtf8ByteOrderMark);
    if (byteOrderMark_)
        bytes.remove_prefix(kUtf8ByteOrderMark.size());
    bool breakSeen = false;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        const bool last = end == std::string_view::npos;
        if (last)
            end = bytes.size();
        std::string_view text = bytes.substr(pos, end - pos);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
            if (!breakSeen)
                lineBreak_ = "\r\n";
        }
        if (!last)
            breakSeen = true;
        // A last line without LF gains one on the next save, since Serialize ends every line with
        // lineBreak_.
        pos = last ? end : end + 1;

        const std::string_view trimmed = TrimBlanks(text);
        if (!trimmed.empty() && trimmed.front() == '[') {
            const size_t close = trimmed.find(']');
            TSection section;
            // The name is the trimmed text between '[' and the first ']', or everything after '['
            // when no ']' follows; "[ Net ]x" gives "Net", while the full line text is kept.
            section.name = std::string(TrimBlanks(trimmed.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
            section.nameLower = LowerCase(section.name);
            section.hasHeader = true;
            section.lines.push_back({std::string(text), {}, false});  // header line itself
            sections_.push_back(std::move(section));
            continue;
        }
        TLine line{std::string(text), {}, false};
        const size_t equals = text.find('=');
        // Only lines starting with ';' count as comments; any other line holding '=' is a key,
        // with its name trimmed and lower-cased.
        if (equals != std::string_view::npos && !trimmed.empty() && trimmed.front() != ';') {
            line.isKey = true;
            line.keyLower = LowerCase(TrimBlanks(text.substr(0, equals)));
        }
        sections_.back().lines.push_back(std::move(line));
    }
}

std::string TIniStore::Serialize() const {
    std::string bytes(byteOrderMark_ ? kUtf8ByteOrderMark : std::string_view());
    for (const auto& section : sections_)
        for (const auto& line : section.lines) {
            bytes += line.text;
            bytes += lineBreak_;
        }
    return bytes;
}

bool TIniStore::Save() {
    // Callers already hold mutex_; inside a batch this only marks the data dirty and reports
    // success.
    if (batchDepth_ > 0) {
        batchDirty_ = true;
        return true;
    }
    // The file is written with mode 0600.
    return WriteWholeFile(fileName_, Serialize(), 0600).Ok();
}

void TIniStore::BeginBatch() {
    std::lock_guard lock(mutex_);
    ++batchDepth_;
}

bool TIniStore::EndBatch() {
    std::lock_guard lock(mutex_);
    // Without an open batch this does nothing; in nested batches only the outermost end writes,
    // for example Begin, Begin, Write, End writes nothing and the final End writes once.
    if (batchDepth_ == 0 || --batchDepth_ > 0 || !batchDirty_)
        return true;
    batchDirty_ = false;
    return WriteWholeFile(fileName_, Serialize(), 0600).Ok();
}

const TIniStore::TSection* TIniStore::FindSection(std::string_view section) const {
    // The index is rebuilt lazily after any change that cleared it; later sections that share a
    // name are kept in the file but no lookup reaches them.
    if (!sectionIndexValid_) {
        sectionIndex_.clear();
        for (size_t i = 0; i < sections_.size(); ++i)
            if (sections_[i].hasHeader)
                sectionIndex_.emplace(sections_[i].nameLower, i);  // the first one wins
        sectionIndexValid_ = true;
    }
    // Lookups trim and lower-case, so " NET " finds "[Net]".
    const auto found = sectionIndex_.find(LowerCase(TrimBlanks(section)));
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

const TIniStore::TLine* TIniStore::FindKey(std::string_view section, std::string_view key) const {
    const TSection* found = FindSection(section);
    if (found == nullptr)
        return nullptr;
    const std::string lower = LowerCase(TrimBlanks(key));
    // With duplicate keys the first one in the section wins, for reads and writes alike.
    for (const auto& line : found->lines)
        if (line.isKey && line.keyLower == lower)
            return &line;
    return nullptr;
}

std::string TIniStore::ReadString(std::string_view section, std::string_view key,
                                  std::string_view defaultValue) const {
    std::lock_guard lock(mutex_);
    // The observer runs under the lock with the names as passed, even when the key is missing.
    if (readObserver_)
        readObserver_(section, key);
    const TLine* line = FindKey(section, key);
    if (line == nullptr)
        return std::string(defaultValue);
    // The value is everything after the first '=', so "a=b=c" reads as "b=c".
    return DecodeValue(std::string_view(line->text).substr(line->text.find('=') + 1));
}

std::int64_t TIniStore::ReadInt64(std::string_view section, std::string_view key,
                                  std::int64_t defaultValue) const {
    long long value = 0;
    // A missing key reads as the empty string, and any value that does not parse returns the
    // default.
    if (!TryParseInteger(ReadString(section, key, ""), value))
        return defaultValue;
    return value;
}

int TIniStore::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const std::int64_t value = ReadInt64(section, key, defaultValue);
    // An out-of-range value such as 3000000000 returns the default rather than a truncated number.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return defaultValue;
    return static_cast<int>(value);
}

bool TIniStore::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // Any non-zero integer is true.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniStore::WriteRaw(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view sectionName = TrimBlanks(section);
    const std::string_view keyName = TrimBlanks(key);
    // Refuses names that would not read back: a ']' in the section ends the header early, '=' in a
    // key splits it, a key starting with '[' or ';' would parse as a header or comment, and line
    // breaks would split the line.
    if (sectionName.empty() || keyName.empty() || HasLineBreak(sectionName) ||
        HasLineBreak(keyName) || HasLineBreak(value) ||
        sectionName.find(']') != std::string_view::npos ||
        keyName.find('=') != std::string_view::npos || keyName.front() == '[' ||
        keyName.front() == ';')
        return false;

    std::lock_guard lock(mutex_);
    // After an unusable load nothing is written, so that the file on disk is not replaced by an
    // empty store.
    if (!readable_)
        return false;
    // Inside a batch nothing is written here, so there is nothing to undo.
    std::optional<std::vector<TSection>> backup;
    // The copy is only needed outside a batch, where Save writes at once and can fail.
    if (batchDepth_ == 0)
        backup = sections_;
    const std::string text = std::string(keyName) + "=" + EncodeValue(value);
    // The const_cast is sound because FindSection returns a pointer into sections_, which is not
    // const here.
    auto* found = const_cast<TSection*>(FindSection(sectionName));
    if (found == nullptr) {
        TSection added;
        added.name = std::string(sectionName);
        added.nameLower = LowerCase(sectionName);
        added.hasHeader = true;
        added.lines.push_back({"[" + added.name + "]", {}, false});
        sections_.push_back(std::move(added));
        found = &sections_.back();
        // The new section is added to a valid index rather than invalidating it; storing positions
        // keeps the index correct even when push_back reallocates.
        if (sectionIndexValid_)
            sectionIndex_.emplace(found->nameLower, sections_.size() - 1);
    }
    const std::string keyLower = LowerCase(keyName);
    bool replaced = false;
    for (auto& line : found->lines)
        if (line.isKey && line.keyLower == keyLower) {
            // The key keeps its spelling in the file; only the value changes.
            std::string changed = line.text.substr(0, line.text.find('=') + 1) + EncodeValue(value);
            // An identical line returns success without rewriting the file.
            if (line.text == changed)
                return true;  // unchanged: nothing to write
            line.text = std::move(changed);
            replaced = true;
            break;
        }
    if (!replaced) {
        // New keys go after the section's last non-blank line, before separating blank lines.
        size_t at = found->lines.size();
        // Stopping at index 1 keeps the key after the header: for [header, a=1, blank, blank] the
        // key goes in at 2, and a new section's key goes right after its header.
        while (at > 1 && TrimBlanks(found->lines[at - 1].text).empty())
            --at;
        found->lines.insert(found->lines.begin() + static_cast<std::ptrdiff_t>(at),
                            TLine{text, keyLower, true});
    }
    // Inside a batch Save returns true, so the empty backup is never moved from.
    if (Save())
        return true;
    sections_ = std::move(*backup);
    // The restored sections may lack a section just added, so the index is rebuilt.
    sectionIndexValid_ = false;
    return false;
}

bool TIniStore::WriteString(std::string_view section, std::string_view key,
                            std::string_view value) {
    return WriteRaw(section, key, value);
}

bool TIniStore::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
    return WriteRaw(section, key, std::to_string(value));
}

bool TIniStore::WriteBool(std::string_view section, std::string_view key, bool value) {
    // Stored as "1" or "0", which ReadBool reads back.
    return WriteRaw(section, key, value ? "1" : "0");
}

void TIniStore::SetReadObserver(TReadObserver observer) {
    std::lock_guard lock(mutex_);
    readObserver_ = std::move(observer);
}

bool TIniStore::SectionExists(std::string_view section) const {
    std::lock_guard lock(mutex_);
    return FindSection(section) != nullptr;
}

bool TIniStore::ValueExists(std::string_view section, std::string_view key) const {
    std::lock_guard lock(mutex_);
    return FindKey(section, key) != nullptr;
}

std::vector<std::string> TIniStore::ReadSection(std::string_view section) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    const TSection* found = FindSection(section);
    if (found == nullptr)
        return keys;
    for (const auto& line : found->lines)
        if (line.isKey)
            keys.emplace_back(
                TrimBlanks(std::string_view(line.text).substr(0, line.text.find('='))));
    return keys;
}

std::vector<std::string> TIniStore::ReadSections() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& section : sections_)
        if (section.hasHeader)
            names.push_back(section.name);
    return names;
}

bool TIniStore::EraseSection(std::string_view section) {
    std::lock_guard lock(mutex_);
    if (!readable_)
        return false;
    const std::string lower = LowerCase(TrimBlanks(section));
    auto backup = sections_;
    const auto before = sections_.size();
    // Removes every section with that name, duplicates included, together with all of its lines
    // and comments.
    std::erase_if(sections_, [&](const TSection& candidate) {
        return candidate.hasHeader && candidate.nameLower == lower;
    });
    // When nothing matched, returns success without writing.
    if (sections_.size() == before)
        return true;
    sectionIndexValid_ = false;
    if (Save())
        return true;
    sections_ = std::move(backup);
    return false;
}

bool TIniStore::DeleteKey(std::string_view section, std::string_view key) {
    std::lock_guard lock(mutex_);
    if (!readable_)
        return false;
    auto* found = const_cast<TSection*>(FindSection(section));
    if (found == nullptr)
        return true;
    const std::string lower = LowerCase(TrimBlanks(key));
    auto backup = sections_;
    const auto before = found->lines.size();
    // Every copy of a duplicated key is removed, while comments stay.
    std::erase_if(found->lines,
                  [&](const TLine& line) { return line.isKey && line.keyLower == lower; });
    if (found->lines.size() == before)
        return true;
    if (Save())
        return true;
    // Section positions do not change here, so the index stays valid after the restore.
    sections_ = std::move(backup);
    return false;
}
