/*
 * Loads and saves libraries of named presets as JSON, and holds the strict value readers they rely
 * on. On the way in, a file is parsed to a json value, each named element becomes a preset in a
 * scratch library, and the live map is touched only once the whole document has been accepted. On
 * the way out, the map becomes a json value, is checked for numbers that are not finite, is turned
 * into text and replaces the old file by a rename. The readers throw PresetFormatError with an
 * empty place; callers that know the place wrap the call in within, and load turns what escapes
 * into a message and false.
 */
#include "gleam_preset.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>

#include "gleam_preset_json.hpp"
#include "gleam_presets.hpp"
#include "hostos/input_file.hpp"
#include "hostos/output_file.hpp"

namespace Gleam {

// The base is initialised before the members, so it copies both strings into the message before
// they are moved from. An empty place reads as "the document is not an object".
PresetFormatError::PresetFormatError(std::string where, std::string why)
    : std::runtime_error((where.empty() ? std::string("the document") : where) + " " + why), where_(std::move(where)), why_(std::move(why)) {}

namespace presetjson {

// Null means the key is absent; a key holding JSON null still gives a pointer. The pointer aims
// into `object`, so it must not outlive it or be used after the object is changed.
const json *member(const json &object, const char *key) {
    if (!object.is_object()) {
        throw PresetFormatError("", "is not an object");
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

float readFloat(const json &v) {
    if (!v.is_number()) {
        throw PresetFormatError("", "is not a number");
    }
    const double d = v.get<double>();
    // Written as a negated test so that NaN, which fails every ordered comparison, is refused too.
    // 1e39 is refused here, since FLT_MAX is about 3.4e38.
    if (!(std::fabs(d) <= double(FLT_MAX))) {
        throw PresetFormatError("", "is beyond the range of a 32-bit float");
    }
    return float(d);
}

bool readBool(const json &v) {
    if (!v.is_boolean()) {
        throw PresetFormatError("", "is not true or false");
    }
    return v.get<bool>();
}

std::string readString(const json &v) {
    if (!v.is_string()) {
        throw PresetFormatError("", "is not a string");
    }
    return v.get<std::string>();
}

namespace {

// A whole number as its two's complement in 64 bits; negative only when `allowNegative`.
uint64_t readWhole(const json &v, bool allowNegative) {
    // Must come before the signed test: is_number_integer is also true for unsigned values, and
    // 2^63 read as int64_t would turn negative and be refused.
    if (v.is_number_unsigned()) {
        return v.get<uint64_t>();
    }
    if (v.is_number_integer()) {
        const int64_t i = v.get<int64_t>();
        if (i < 0 && !allowNegative) {
            throw PresetFormatError("", "is negative");
        }
        // The conversion wraps modulo 2^64, so -1 becomes 0xFFFFFFFFFFFFFFFF.
        return uint64_t(i);
    }
    if (!v.is_number_float()) {
        throw PresetFormatError("", "is not a number");
    }
    const double d = v.get<double>();
    // A float is accepted when it is whole: 3.0 passes, 3.5 does not. NaN differs from itself and
    // stops here; the infinities pass and are caught by the range tests below.
    if (d != std::floor(d)) {
        throw PresetFormatError("", "is not a whole number");
    }
    if (d < 0.0) {
        // Whole doubles from -2^63 on fit a signed 64-bit integer.
        if (!allowNegative || d < -9223372036854775808.0) {
            throw PresetFormatError("", allowNegative ? "is too large" : "is negative");
        }
        return uint64_t(int64_t(d));
    }
    // The bound is 2^64. Converting a double at or above it to uint64_t would be undefined, so the
    // test has to precede the cast.
    if (d >= 18446744073709551616.0) {
        throw PresetFormatError("", "is too large");
    }
    return uint64_t(d);
}

} // namespace

// Strict where readLow32 is lenient: negative values and anything above 4294967295 throw instead
// of being cut.
uint32_t readUint32(const json &v) {
    const uint64_t u = readWhole(v, false);
    if (u > UINT32_MAX) {
        throw PresetFormatError("", "is too large for 32 bits");
    }
    return uint32_t(u);
}

uint64_t readUint64(const json &v) { return readWhole(v, false); }

// Keeps the low 32 bits, so a word written as a signed number is recovered: -1 gives 0xFFFFFFFF.
// Higher bits are dropped without an error, so 4294967296 gives 0.
uint32_t readLow32(const json &v) { return uint32_t(readWhole(v, true)); }

} // namespace presetjson

using presetjson::json;

namespace {

// The shortest text that reads back as the same double, in the form Python's repr gives it: fixed
// for magnitudes from 1e-4 up to 1e16 (with ".0" when whole), else "d.ddde+XX".
void appendNumber(std::string &out, double d) {
    char buffer[64];
    // With no precision given, to_chars yields the shortest digits that round-trip; the scientific
    // form separates digits from exponent. The value must be finite, because "inf" and "nan" have
    // no exponent to split off and the std::stoi below would throw.
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), d, std::chars_format::scientific);
    const std::string text(buffer, r.ptr);
    const size_t e = text.find('e');
    const bool negative = text[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; i++) {
        if (text[i] != '.') {
            digits += text[i];
        }
    }
    // For 1234.5 the text is "1.2345e+03", which leaves digits "12345" and exponent 3.
    const int exponent = std::stoi(text.substr(e + 1));
    if (negative) {
        out += '-';
    }
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        // A single digit takes no point, so 1e16 is written "1e+16", while 1.5e-7 becomes
        // "1.5e-07". The exponent has at least two digits and grows to three when needed.
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        char tail[16];
        std::snprintf(tail, sizeof(tail), "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += tail;
    } else if (exponent < 0) {
        out += "0.";
        // 0.00015 has digits "15" and exponent -4: three zeros follow the point before the digits.
        out.append(size_t(-exponent - 1), '0');
        out += digits;
    } else if (size_t(exponent) + 1 >= digits.size()) {
        // All digits lie left of the point, so zeros fill the remaining places: 1500 has digits
        // "15" and exponent 3, gets two zeros and ends as "1500.0". Zero comes out as "0.0".
        out += digits;
        out.append(size_t(exponent) + 1 - digits.size(), '0');
        out += ".0";
    } else {
        // The point falls inside the digits: "12345" with exponent 3 splits into "1234" and "5".
        out += digits.substr(0, size_t(exponent) + 1);
        out += '.';
        out += digits.substr(size_t(exponent) + 1);
    }
}

// Where the first number of a document that is not finite lies ("/radius", "/lights/2/color/0"),
// or nothing. Such a number has no form in the files (the reader refuses it).
std::optional<std::string> firstNonFinite(const json &j) {
    if (j.is_number_float()) {
        // An empty string is a find, not a miss: it means that this very value is the one, and
        // each caller puts its own step in front.
        return std::isfinite(j.get<double>()) ? std::nullopt : std::optional<std::string>("");
    }
    if (j.is_array()) {
        for (size_t i = 0; i < j.size(); i++) {
            if (auto inner = firstNonFinite(j[i])) {
                // The path grows from the inside out: "/0" becomes "/color/0", then "/2/color/0",
                // then "/lights/2/color/0".
                return "/" + std::to_string(i) + *inner;
            }
        }
    } else if (j.is_object()) {
        for (const auto &[key, value] : j.items()) {
            if (auto inner = firstNonFinite(value)) {
                return "/" + key + *inner;
            }
        }
    }
    return std::nullopt;
}

// A document as the library files hold it: four spaces per level, one member or element per
// line, keys in byte order, text as it is.
void appendDocument(std::string &out, const json &j, size_t depth) {
    // Contents sit one level deeper than the bracket that closes them: at depth 1 they get eight
    // spaces and the bracket four.
    const std::string indent((depth + 1) * 4, ' ');
    const std::string closing(depth * 4, ' ');
    switch (j.type()) {
    case json::value_t::number_float:
        appendNumber(out, j.get<double>());
        return;
    case json::value_t::array:
        if (j.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < j.size(); i++) {
            out += indent;
            appendDocument(out, j[i], depth + 1);
            out += i + 1 < j.size() ? ",\n" : "\n";
        }
        out += closing + "]";
        return;
    case json::value_t::object: {
        if (j.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        // The items() loop gives no position, so this count decides whether a comma follows; JSON
        // allows none after the last member.
        size_t i = 0;
        for (const auto &[key, value] : j.items()) {
            out += indent;
            // Dumping the key as a JSON string adds the quotes and escapes whatever needs
            // escaping.
            out += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
            out += ": ";
            appendDocument(out, value, depth + 1);
            out += ++i < j.size() ? ",\n" : "\n";
        }
        out += closing + "}";
        return;
    }
    default:
        // Names that are not UTF-8 are written with replacement characters rather than not at all.
        out += j.dump(-1, ' ', false, json::error_handler_t::replace);
        return;
    }
}

} // namespace

std::string presetDocumentText(const json &j) {
    std::string text;
    appendDocument(text, j, 0);
    text += '\n';
    return text;
}

// Widening to double is exact, so the file shows the float's true value: 0.1f is written as
// 0.10000000149011612 and reads back as the same float.
void to_json(json &j, const float3 &v) { j = json::array({double(v.x), double(v.y), double(v.z)}); }

bool PresetBase::readJson(const json &j) {
    enabled = presetjson::boolOr(j, "enabled", false);
    return true;
}

bool PresetBase::writeJson(json &j) const {
    j["enabled"] = enabled;
    return true;
}

// Adds to the map without clearing it. A null document or one without "presets" adds nothing, and
// elements with a missing or empty name are skipped. Any other mismatch throws, leaving the
// elements before it already inserted, which is why load reads into a scratch library.
template <typename T> void PresetLibrary<T>::readJson(const json &j) {
    using namespace presetjson;
    if (j.is_null()) {
        return;
    }
    const json *presets = member(j, "presets");
    if (presets == nullptr) {
        return;
    }
    within("presets", [&] {
        forEachElement(*presets, [&](const json &element) {
            const json *name = member(element, "name");
            if (name == nullptr) {
                return;
            }
            std::string key = within("name", [&] { return readString(*name); });
            if (key.empty()) {
                return;
            }
            // A fresh preset for each element, so no value carries over from the one before.
            T preset;
            if (preset.readJson(element)) {
                // When a name occurs twice, the later element wins.
                presetMap.insert_or_assign(std::move(key), std::move(preset));
            }
        });
    });
}

// An empty map leaves `j` as it came. From save that is null, so the file holds "null", which
// readJson takes as an empty library.
template <typename T> void PresetLibrary<T>::writeJson(json &j) const {
    for (const auto &[name, preset] : presetMap) {
        json entry;
        entry["name"] = name;
        preset.writeJson(entry);
        // The first push_back turns the null under "presets" into an array.
        j["presets"].push_back(std::move(entry));
    }
}

// Merges the file into the library: presets of the same name are replaced, the others stay. On
// failure it prints the reason, returns false and leaves the map unchanged.
template <typename T> bool PresetLibrary<T>::load(const std::string &path) {
    const hostos::FileBytes bytes = hostos::read_whole_file(path, maxPresetLibrarySize);
    if (bytes.missing) {
        std::fprintf(stderr, "Unable to open file at %s.\n", path.c_str());
        return false;
    }
    if (!bytes.ok()) {
        std::fprintf(stderr, "Unable to read file at %s: %s.\n", path.c_str(), bytes.reason.c_str());
        return false;
    }
    PresetLibrary<T> read;
    try {
        json j;
        // One value from the start of the file; text after it is not looked at.
        std::istringstream text(std::string(bytes.bytes.begin(), bytes.bytes.end()));
        // Throws on malformed JSON, and on an empty file too.
        text >> j;
        read.readJson(j);
    } catch (const json::exception &e) {
        // The library's texts start with their own tag ("[json.exception.parse_error.101] ").
        const char *text = e.what();
        const char *tagEnd = std::strstr(text, "] ");
        std::fprintf(stderr, "Unable to read file at %s: %s.\n", path.c_str(), tagEnd != nullptr ? tagEnd + 2 : text);
        return false;
    } catch (const std::exception &e) {
        // The format's own errors, and anything else the reading throws.
        std::fprintf(stderr, "Unable to read file at %s: %s.\n", path.c_str(), e.what());
        return false;
    }
    for (auto &[name, preset] : read.presetMap) {
        presetMap.insert_or_assign(name, std::move(preset));
    }
    return true;
}

// Writes the whole text to a temporary file beside the target and renames it over the target, so a
// failed save leaves the previous file in place. Each failure prints a message and returns false.
template <typename T> bool PresetLibrary<T>::save(const std::string &path) const {
    json j;
    writeJson(j);
    // A typed value can overflow to infinity: the file is then left as it was, and the editor
    // still holds every preset.
    const json &document = j;
    // An empty library made no object, so the loop gets an empty array instead of looking up a
    // missing "presets". Checking entry by entry lets the message name the preset, with a path
    // relative to it.
    for (const json &entry : document.is_object() ? document.at("presets") : json::array()) {
        if (const auto where = firstNonFinite(entry)) {
            std::fprintf(stderr, "Error when saving file to %s: preset \"%s\" holds a number that is not finite at %s.\n",
                         path.c_str(), entry["name"].get_ref<const std::string &>().c_str(), where->c_str());
            return false;
        }
    }
    const std::string text = presetDocumentText(j);
    // The temporary file is made afresh: whatever lay under its name (a link, a FIFO) is removed,
    // never written through or waited on (O_EXCL: a name made again in between fails the open).
    const std::string temporary = path + ".temp";
    // Finding nothing to remove is the usual case. A directory under that name also gets past this
    // test, and then makes the O_EXCL open fail.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT && errno != EISDIR) {
        std::fprintf(stderr, "Unable to save file to %s.\n", path.c_str());
        return false;
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "Unable to save file to %s.\n", path.c_str());
        return false;
    }
    bool written = hostos::write_all(fd, text.data(), text.size());
    // close stands on the left of && so that it runs even after a failed write. Its own failure
    // counts too, since a write error may be reported only then.
    written = ::close(fd) == 0 && written;
    std::error_code error;
    if (written) {
        // Both names share a directory, so the rename replaces the old file in one step. The
        // error_code form reports failure without throwing.
        std::filesystem::rename(temporary, path, error);
    }
    if (!written || error) {
        ::unlink(temporary.c_str());
        std::fprintf(stderr, "Error when saving file to %s.\n", path.c_str());
        return false;
    }
    return true;
}

// The member templates are defined in this source file, so each preset type needs its line here; a
// type without one would fail to link where these members are used.
template struct PresetLibrary<PresetScene>;
template struct PresetLibrary<PresetMaterial>;
template struct PresetLibrary<PresetLights>;
template struct PresetLibrary<PresetDrawCall>;

} // namespace Gleam

namespace interop {

using Gleam::presetjson::json;

namespace {

// Reads the first N elements and ignores any further ones; `out` must have room for N. An error
// part way leaves the earlier elements written.
template <size_t N> void readFloats(const json &j, float *out) {
    if (!j.is_array()) {
        throw Gleam::PresetFormatError("", "is not an array of numbers");
    }
    if (j.size() < N) {
        throw Gleam::PresetFormatError("", "has fewer than " + std::to_string(N) + " numbers");
    }
    for (size_t i = 0; i < N; i++) {
        out[i] = Gleam::presetjson::within("[" + std::to_string(i) + "]", [&] { return Gleam::presetjson::readFloat(j[i]); });
    }
}

} // namespace

void to_json(json &j, const float3 &v) { j = json::array({double(v.x), double(v.y), double(v.z)}); }

void to_json(json &j, const float4 &v) { j = json::array({double(v.x), double(v.y), double(v.z), double(v.w)}); }

void from_json(const json &j, float3 &v) {
    // Read into a local array first, so `v` keeps its old value if an element is refused.
    float f[3];
    readFloats<3>(j, f);
    v = {f[0], f[1], f[2]};
}

void from_json(const json &j, Gleam::float3 &v) {
    float f[3];
    readFloats<3>(j, f);
    v = {f[0], f[1], f[2]};
}

void from_json(const json &j, float4 &v) {
    float f[4];
    readFloats<4>(j, f);
    v = {f[0], f[1], f[2], f[3]};
}

} // namespace interop
