/*
 * Links 64-bit texture hashes to the replacement files of a texture pack, and converts the pack's
 * database to and from JSON. Reading the JSON fills the texture list and then rebuilds the hash
 * index that lookups and edits go through. The index holds positions in that list, so the two must
 * change together. Path resolution walks the list itself, matches it against the files of a
 * FileSystem, and takes the operation for each file from wildcard filters.
 */
#include "gleam_replacement_database.hpp"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "gleam_file_system.hpp"

namespace Gleam {

namespace {

using json = nlohmann::json;

// The library's own type error when a record is not an object.
void requireObject(const json &j) { (void)j.get_ref<const json::object_t &>(); }

// A version number: a number that 32 unsigned bits hold (a fraction is dropped). Anything else, a
// huge literal or a negative one included, is as wrong as a string in its place.
uint32_t getVersion(const json &j) {
    // The library would read true and false as 1 and 0.
    if (j.is_boolean()) throw json::type_error::create(302, std::string("type must be number, but is ") + j.type_name(), &j);
    // The unsigned test comes first because the library counts unsigned numbers as integers too;
    // the parser yields a signed one only for a negative literal. A float is checked before its
    // conversion, which is undefined for values that do not fit: 4294967296.0 is 2^32, one past
    // the largest. So 2.7 passes and becomes 2.
    const bool inRange = j.is_number_unsigned() ? j.get<uint64_t>() <= UINT32_MAX
                         : j.is_number_integer() ? false
                         : j.is_number_float()   ? j.get<double>() >= 0.0 && j.get<double>() < 4294967296.0
                                                 : true; // not a number: the library's own error below
    if (!inRange) throw json::type_error::create(302, "version number out of range: " + j.dump(), &j);
    return j.get<uint32_t>();
}

// Brings paths and wildcards to one separator, so that a pack written with backslashes matches the
// same as one written with slashes.
std::string slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string fileExtension(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder: "a.b/c" has no extension. Otherwise the
    // result keeps its dot, as the known extensions do.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    // A name made only of its extension (".dds") has none, as for the standard library's paths.
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == nameStart) return std::string();
    return path.substr(dot);
}

std::string fileName(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// An already indexed hash has its entry updated in place, so its position stays valid; otherwise
// the texture is appended. Either way the position is returned.
uint32_t ReplacementDatabase::addReplacement(const ReplacementTexture &texture) {
    const uint64_t hash = stringToHash(texture.hashes.gleam);
    auto found = textureHashMap.find(hash);
    if (found != textureHashMap.end()) {
        ReplacementTexture &entry = textures[found->second];
        entry.path = texture.path;
        entry.hashes = texture.hashes;
        return found->second;
    }
    const uint32_t index = uint32_t(textures.size());
    textureHashMap[hash] = index;
    textures.push_back(texture);
    return index;
}

// Swaps the entry under the old hash for the new texture at the same position, then moves the
// index key. An old hash that is not indexed changes nothing.
void ReplacementDatabase::fixReplacement(const std::string &oldHash, const ReplacementTexture &newTexture) {
    const uint64_t oldValue = stringToHash(oldHash);
    auto found = textureHashMap.find(oldValue);
    if (found == textureHashMap.end()) return;
    const uint32_t index = found->second;
    textures[index] = newTexture;
    // The old key goes before the new one is set: when both hashes are equal, erasing last would
    // drop the entry from the index.
    textureHashMap.erase(found);
    textureHashMap[stringToHash(newTexture.hashes.gleam)] = index;
}

// Returns a copy; an unknown hash gives a default-constructed texture rather than an error.
ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    auto found = textureHashMap.find(hash);
    return found == textureHashMap.end() ? ReplacementTexture() : textures[found->second];
}

ReplacementTexture ReplacementDatabase::getReplacement(const std::string &hash) const { return getReplacement(stringToHash(hash)); }

void ReplacementDatabase::buildHashMaps() {
    textureHashMap.clear();
    for (uint32_t i = 0; i < textures.size(); i++) {
        // Entries without a hash stay in the list but cannot be looked up. When two entries share
        // a hash, the later one takes the key.
        if (!textures[i].hashes.gleam.empty()) textureHashMap[stringToHash(textures[i].hashes.gleam)] = i;
    }
}

// Works in two passes: the pack's files are first indexed by the key in their names, then each
// texture is resolved through its own path or, if it has none, through that key. Results are added
// to the caller's map.
void ReplacementDatabase::resolvePaths(const FileSystem *fileSystem, std::unordered_map<uint64_t, ReplacementResolvedPath> &resolvedPathMap, bool onlyDDS,
                                       std::vector<uint64_t> *hashesMissing, std::unordered_set<uint64_t> *hashesToPreload,
                                       const std::string &packName) const {
    std::unordered_map<std::string, std::string> autoPaths;
    for (FileSystem::Iterator it = fileSystem->begin(), end = fileSystem->end(); it != end; ++it) {
        const std::string &path = *it;
        if (!isExtensionKnown(toLower(fileExtension(path)))) continue;
        const std::string name = fileName(path);
        std::string key;
        if (config.autoPath == ReplacementAutoPath::Gleam) {
            // The key is the text before the first dot, so "1A2B.x.dds" gives "1a2b".
            const size_t dot = name.find('.');
            if (dot == std::string::npos) continue;
            key = toLower(name.substr(0, dot));
        } else if (config.autoPath == ReplacementAutoPath::Rice) {
            // The key lies between the first "#" and the last "_": "name#1A2B#0#2_all.png" gives
            // "1a2b#0#2". Names where the two are absent or in the other order are passed over.
            const size_t hashSign = name.find('#');
            const size_t underscore = name.rfind('_');
            if (hashSign == std::string::npos || underscore == std::string::npos || hashSign >= underscore) continue;
            key = toLower(name.substr(hashSign + 1, underscore - hashSign - 1));
        } else {
            continue;
        }
        // If several files share a key, the last one visited stays.
        autoPaths[key] = slashes(path);
    }

    // The filters are copied because this method is const, and their separators must match those
    // of the recorded paths.
    std::vector<ReplacementOperationFilter> filters = operationFilters;
    for (ReplacementOperationFilter &filter : filters) filter.wildcard = slashes(filter.wildcard);

    auto record = [&](uint64_t hash, const std::string &relativePath) {
        // The first path recorded for a hash stands, whether it came from an earlier entry or from
        // an earlier call with the same map.
        if (resolvedPathMap.find(hash) != resolvedPathMap.end()) return;
        ReplacementResolvedPath &resolved = resolvedPathMap[hash];
        resolved.relativePath = relativePath;
        resolved.operation = resolveOperation(relativePath, filters);
        if (resolved.operation == ReplacementOperation::Preload && hashesToPreload != nullptr) hashesToPreload->insert(hash);
    };

    for (const ReplacementTexture &texture : textures) {
        const uint64_t hash = stringToHash(texture.hashes.gleam);
        if (!texture.path.empty()) {
            const std::string path = slashes(texture.path);
            // The path without its extension is tried with the known extensions in their list
            // order, so an entry that names one format can resolve to a file in another that comes
            // earlier.
            const std::string base = removeKnownExtension(path);
            // The entry's own spelling of its extension (".PNG") names its file as well.
            const std::string spelled = path.substr(base.size());
            bool found = false;
            for (const std::string &extension : ReplacementKnownExtensions) {
                if (!fileSystem->contains(base + extension)) {
                    std::fprintf(stderr, "Texture pack \"%s\": refused the entry \"%s\", which leads outside the pack.\n", packName.c_str(),
                                 texture.path.c_str());
                    // Leaving here keeps found false, so a refused entry is also reported as
                    // missing.
                    break;
                }
                std::string canonical = fileSystem->makeCanonical(base + extension);
                bool present = !canonical.empty() && fileSystem->exists(canonical);
                // Tried only at the extension that the entry's spelling equals in lower case:
                // "a.PNG" is looked for as "a.png" and then as "a.PNG", which differ where file
                // names are case-sensitive.
                if (!present && spelled != extension && toLower(spelled) == extension) {
                    canonical = fileSystem->makeCanonical(base + spelled);
                    present = !canonical.empty() && fileSystem->exists(canonical);
                }
                if (!present) continue;
                found = true;
                // Under onlyDDS a PNG still counts as found: it ends the search and is not
                // reported missing, but no path is recorded for it.
                if (!(onlyDDS && extension == ".png")) record(hash, slashes(canonical));
                break;
            }
            if (!found && hashesMissing != nullptr) hashesMissing->push_back(hash);
        } else {
            // Entries without a path depend on the file names alone; one that matches no file is
            // skipped without being added to hashesMissing.
            const std::string *key = nullptr;
            if (config.autoPath == ReplacementAutoPath::Gleam) key = &texture.hashes.gleam;
            else if (config.autoPath == ReplacementAutoPath::Rice) key = &texture.hashes.rice;
            if (key == nullptr) continue;
            // The keys are in lower case, while the entry's hash text is looked up as written.
            auto found = autoPaths.find(*key);
            if (found != autoPaths.end()) record(hash, found->second);
        }
    }
}

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string &relativePath, const std::vector<ReplacementOperationFilter> &filters) {
    ReplacementOperation operation = ReplacementOperation::Stream;
    for (const ReplacementOperationFilter &filter : filters) {
        if (matchWildcard(relativePath, filter.wildcard)) operation = filter.operation;
    }
    return operation;
}

// Matches the whole text, case-sensitively; "*" stands for any run of characters, separators and
// the empty run included, and "?" for exactly one. It goes forward greedily and, on a mismatch,
// returns to the latest star. For "abcb" against "a*b", the star first takes nothing, then "b",
// then "bc", after which the final "b" fits.
bool ReplacementDatabase::matchWildcard(const std::string &text, const std::string &pattern) {
    size_t t = 0, p = 0;
    size_t starPattern = std::string::npos, starText = 0;
    while (t < text.size()) {
        // The star is kept out of the literal comparison, or a "*" in the text would use it up as
        // an ordinary character.
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == text[t]))) {
            t++;
            p++;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starText = t;
        } else if (starPattern != std::string::npos) {
            // Let the latest star take one more character and retry what follows it. starText
            // grows each time, so the loop ends.
            p = starPattern + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') p++;
    // With the text used up, whatever pattern remains had to be stars, which can match nothing.
    return p == pattern.size();
}

// Reads hexadecimal text, with or without "0x", a leading plus sign and surrounding blanks. A
// result of 0 can mean a failure or a written zero.
uint64_t ReplacementDatabase::stringToHash(const std::string &hash) {
    // Text that names no 64-bit value (a minus sign, more digits than 64 bits hold, any character
    // that is not a digit) is no hash, 0, rather than the value its digits would be negated,
    // clamped or cut to: that would be the hash of some other texture.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t i = 0;
    while (i < hash.size() && blank(hash[i])) i++;
    if (i < hash.size() && hash[i] == '+') i++;
    if (i + 1 < hash.size() && hash[i] == '0' && (hash[i + 1] == 'x' || hash[i + 1] == 'X')) i += 2;
    uint64_t value = 0;
    for (; i < hash.size() && std::isxdigit(static_cast<unsigned char>(hash[i])); i++) {
        // A shift by four would push out bits already set at the top. Leading zeros leave the
        // value at 0, so they never trigger this.
        if ((value >> 60) != 0) return 0;
        const char c = char(std::tolower(static_cast<unsigned char>(hash[i])));
        // For "1f" the value is 1 after the first digit, then (1 << 4) | 15 = 31.
        value = (value << 4) | uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    while (i < hash.size() && blank(hash[i])) i++;
    return i == hash.size() ? value : 0;
}

std::string ReplacementDatabase::hashToString(uint64_t hash) {
    // Sixteen digits and the terminator. The zero padding fixes the width, so 31 becomes
    // "000000000000001f", which stringToHash reads back as 31.
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

// The argument's type picks the overload: a 32-bit value gives eight digits, not sixteen.
std::string ReplacementDatabase::hashToString(uint32_t hash) {
    char text[9];
    std::snprintf(text, sizeof(text), "%08" PRIx32, hash);
    return text;
}

std::string ReplacementDatabase::toLower(std::string text) {
    // The cast matters: tolower is undefined for the negative values that a signed char can hold.
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Compares exactly, so the extension must come in lower case and with its dot.
bool ReplacementDatabase::isExtensionKnown(const std::string &extension) {
    return std::find(ReplacementKnownExtensions.begin(), ReplacementKnownExtensions.end(), extension) != ReplacementKnownExtensions.end();
}

std::string ReplacementDatabase::removeKnownExtension(const std::string &path) {
    const std::string lower = toLower(path);
    for (const std::string &extension : ReplacementKnownExtensions) {
        // The comparison uses the lower-case copy but the cut is made in the original, so
        // "UI/A.PNG" becomes "UI/A". Both have the same length, as toLower works byte by byte.
        if (endsWith(lower, extension)) return path.substr(0, path.size() - extension.size());
    }
    return path;
}

bool ReplacementDatabase::endsWith(const std::string &text, const std::string &suffix) {
    // The size test must come first, since the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// JSON

void to_json(json &j, const ReplacementAutoPath &autoPath) { j = autoPath == ReplacementAutoPath::Rice ? "rice" : "gleam"; }

// Does not reject anything: any value other than the string "rice" reads as Gleam.
void from_json(const json &j, ReplacementAutoPath &autoPath) {
    autoPath = (j.is_string() && j.get_ref<const std::string &>() == "rice") ? ReplacementAutoPath::Rice : ReplacementAutoPath::Gleam;
}

void to_json(json &j, const ReplacementOperation &operation) {
    switch (operation) {
    case ReplacementOperation::Stream: j = "stream"; break;
    case ReplacementOperation::Stall: j = "stall"; break;
    default: j = "preload"; break;
    }
}

// Unknown text and values that are not strings read as Preload, whereas a filter with no operation
// at all gets Stream from its own reader.
void from_json(const json &j, ReplacementOperation &operation) {
    operation = ReplacementOperation::Preload;
    if (!j.is_string()) return;
    const std::string &text = j.get_ref<const std::string &>();
    if (text == "stream") operation = ReplacementOperation::Stream;
    else if (text == "stall") operation = ReplacementOperation::Stall;
}

void to_json(json &j, const ReplacementConfiguration &config) {
    j = json::object();
    j["autoPath"] = config.autoPath;
    // Written as a constant, whatever version was read into the configuration.
    j["configurationVersion"] = 2u;
    j["hashVersion"] = config.hashVersion;
}

// Each key is tested with contains first, because operator[] on a const object requires the key to
// exist. An absent version counts as 1; one of the wrong type throws.
void from_json(const json &j, ReplacementConfiguration &config) {
    requireObject(j);
    config.autoPath = j.contains("autoPath") ? j["autoPath"].get<ReplacementAutoPath>() : ReplacementAutoPath::Gleam;
    config.configurationVersion = j.contains("configurationVersion") ? getVersion(j["configurationVersion"]) : 1;
    config.hashVersion = j.contains("hashVersion") ? getVersion(j["hashVersion"]) : 1;
}

void to_json(json &j, const ReplacementHashes &hashes) { j = json{{"gleam", hashes.gleam}, {"rice", hashes.rice}}; }

void from_json(const json &j, ReplacementHashes &hashes) {
    requireObject(j);
    // "gleam" wins when both keys are present; "gleamv1" is only read, and saving writes its value
    // under "gleam".
    if (j.contains("gleam")) hashes.gleam = j["gleam"].get<std::string>();
    else if (j.contains("gleamv1")) hashes.gleam = j["gleamv1"].get<std::string>();
    else hashes.gleam.clear();
    hashes.rice = j.contains("rice") ? j["rice"].get<std::string>() : std::string();
}

void to_json(json &j, const ReplacementTexture &texture) { j = json{{"path", texture.path}, {"hashes", texture.hashes}}; }

void from_json(const json &j, ReplacementTexture &texture) {
    requireObject(j);
    // An empty path is what sends the texture to the lookup by file name in resolvePaths.
    texture.path = j.contains("path") ? j["path"].get<std::string>() : std::string();
    texture.hashes = j.contains("hashes") ? j["hashes"].get<ReplacementHashes>() : ReplacementHashes();
}

void to_json(json &j, const ReplacementOperationFilter &filter) { j = json{{"wildcard", filter.wildcard}, {"operation", filter.operation}}; }

void from_json(const json &j, ReplacementOperationFilter &filter) {
    requireObject(j);
    filter.wildcard = j.contains("wildcard") ? j["wildcard"].get<std::string>() : std::string();
    filter.operation = j.contains("operation") ? j["operation"].get<ReplacementOperation>() : ReplacementOperation::Stream;
}

// The hash index is not saved, as reading rebuilds it from the textures.
void to_json(json &j, const ReplacementDatabase &db) {
    j = json::object();
    j["configuration"] = db.config;
    j["textures"] = db.textures;
    j["operationFilters"] = db.operationFilters;
    j["extraFiles"] = db.extraFiles;
}

// A missing section is reset to its default, so nothing from the database's earlier contents
// remains after a complete read.
void from_json(const json &j, ReplacementDatabase &db) {
    requireObject(j);
    db.config = j.contains("configuration") ? j["configuration"].get<ReplacementConfiguration>() : ReplacementConfiguration();
    db.textures = j.contains("textures") ? j["textures"].get<std::vector<ReplacementTexture>>() : std::vector<ReplacementTexture>();
    db.operationFilters =
        j.contains("operationFilters") ? j["operationFilters"].get<std::vector<ReplacementOperationFilter>>() : std::vector<ReplacementOperationFilter>();
    db.extraFiles = j.contains("extraFiles") ? j["extraFiles"].get<std::vector<std::string>>() : std::vector<std::string>();
    // Must follow the new texture list, since the old index holds positions in the list just
    // replaced.
    db.buildHashMaps();
}

} // namespace Gleam
