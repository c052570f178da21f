// Strict readers of the values of a preset library document. Each one checks the JSON type and the
// range of the field it fills and throws PresetFormatError otherwise, so a document is either read
// whole or turned down, and no conversion leaves its type's range.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "gleam_preset.hpp"

namespace Gleam::presetjson {

using json = nlohmann::json;

// Runs read(), naming `place` (a key, or "[i]" for an element) in front of a format error it raises.
template <typename F> decltype(auto) within(const std::string &place, F &&read) {
    try {
        return read();
    } catch (const PresetFormatError &e) {
        const bool element = !e.where().empty() && e.where()[0] == '[';
        throw PresetFormatError(e.where().empty() ? place : place + (element ? "" : ".") + e.where(), e.why());
    }
}

// The member of an object, null when absent; anything but an object is a format error.
const json *member(const json &object, const char *key);

float readFloat(const json &v);
bool readBool(const json &v);
std::string readString(const json &v);
uint32_t readUint32(const json &v);
uint64_t readUint64(const json &v);
// An integer of either sign, kept in its low 32 bits.
uint32_t readLow32(const json &v);

// The member read by `read`, or `absent` when the object has no such key.
template <typename T, typename R> T valueOr(const json &object, const char *key, T absent, R &&read) {
    const json *v = member(object, key);
    if (v == nullptr) {
        return absent;
    }
    return within(key, [&] { return T(read(*v)); });
}

inline float floatOr(const json &object, const char *key, float absent) { return valueOr(object, key, absent, readFloat); }
inline bool boolOr(const json &object, const char *key, bool absent) { return valueOr(object, key, absent, readBool); }
inline uint32_t uint32Or(const json &object, const char *key, uint32_t absent) { return valueOr(object, key, absent, readUint32); }
inline uint64_t uint64Or(const json &object, const char *key, uint64_t absent) { return valueOr(object, key, absent, readUint64); }
inline std::string stringOr(const json &object, const char *key, std::string absent) {
    return valueOr(object, key, std::move(absent), readString);
}

// A vector member through interop::from_json, or `absent`.
template <typename V> V vectorOr(const json &object, const char *key, V absent) {
    return valueOr(object, key, absent, [](const json &v) {
        V out;
        interop::from_json(v, out);
        return out;
    });
}

// The reader of each field type.
inline void readInto(const json &v, float &out) { out = readFloat(v); }
inline void readInto(const json &v, bool &out) { out = readBool(v); }
inline void readInto(const json &v, std::string &out) { out = readString(v); }
inline void readInto(const json &v, uint32_t &out) { out = readUint32(v); }
inline void readInto(const json &v, uint64_t &out) { out = readUint64(v); }
template <typename V> void readInto(const json &v, V &out) { interop::from_json(v, out); }

// A record lists its fields once, as io(key, field, absent) calls, for both directions:
//   template <typename R, typename Io> void fields(R &record, Io &&io) { io("a", record.a, 0.0f); ... }
// FieldReader fills each field from its member or with its absent value; FieldWriter sets every
// member (floats as their exact doubles). A field with a reader of its own passes it last.
struct FieldReader {
    const json &object;

    template <typename T> void operator()(const char *key, T &field, std::type_identity_t<T> absent) const {
        field = valueOr(object, key, std::move(absent), [](const json &v) {
            T out{};
            readInto(v, out);
            return out;
        });
    }
    template <typename T, typename R> void operator()(const char *key, T &field, std::type_identity_t<T> absent, R &&read) const {
        field = valueOr(object, key, std::move(absent), read);
    }
};

struct FieldWriter {
    json &object;

    template <typename T, typename... Rest> void operator()(const char *key, const T &field, const Rest &...) const {
        if constexpr (std::is_same_v<T, float>) {
            object[key] = double(field);
        } else {
            object[key] = field;
        }
    }
};

// Visits the elements of an array, or the member values of an object, with their places; null
// visits nothing. Anything else is a format error.
template <typename F> void forEachElement(const json &list, F &&visit) {
    if (list.is_null()) {
        return;
    }
    if (list.is_array()) {
        for (size_t i = 0; i < list.size(); i++) {
            const std::string place = "[" + std::to_string(i) + "]";
            within(place, [&] { visit(list[i]); });
        }
        return;
    }
    if (list.is_object()) {
        for (const auto &item : list.items()) {
            const json &value = item.value();
            within(item.key(), [&] { visit(value); });
        }
        return;
    }
    throw PresetFormatError("", "is not an array");
}

} // namespace Gleam::presetjson
