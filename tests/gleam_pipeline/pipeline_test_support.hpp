// What the frame pipeline's tests share: temporary folders, fixture files, and writers of small
// zip archives, DDS files and low-mip cache files built byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>

namespace Gleam::test {

inline std::vector<uint8_t> readFile(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

inline void writeFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeFile(const std::filesystem::path &path, const std::string &text) { writeFile(path, std::vector<uint8_t>(text.begin(), text.end())); }

inline std::vector<uint8_t> fixture(const std::string &name) { return readFile(std::filesystem::path(SV_PIPELINE_FIXTURE_DIR) / name); }

inline std::filesystem::path fixturePath(const std::string &name) { return std::filesystem::path(SV_PIPELINE_FIXTURE_DIR) / name; }

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::random_device device;
        path_ = std::filesystem::temp_directory_path() / ("sv_pipeline_" + std::to_string(device()) + std::to_string(device()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> bytesOf(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline std::vector<uint8_t> patternBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; i++) {
        state = state * 1103515245u + 12345u;
        // Runs of repeated bytes so that the data compresses.
        bytes[i] = uint8_t((state >> 24) & 0x0F) + uint8_t(i / 64);
    }
    return bytes;
}

inline void putU16(std::vector<uint8_t> &out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void putU32(std::vector<uint8_t> &out, uint32_t value) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(value >> (8 * i)));
}

inline void setU32(std::vector<uint8_t> &bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; i++) bytes[offset + i] = uint8_t(value >> (8 * i));
}

inline std::vector<uint8_t> deflateRaw(const std::vector<uint8_t> &data) {
    z_stream stream = {};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&stream, uLong(data.size())));
    stream.next_in = const_cast<Bytef *>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::vector<uint8_t> compressZstd(const std::vector<uint8_t> &data) {
    std::vector<uint8_t> out(ZSTD_compressBound(data.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

// One entry of a test archive: its data is compressed with the method (0 stored, 8 deflate,
// 93 zstd; any other method, or raw, stores the bytes as given). The central directory
// records the data's size plus sizeDelta as the uncompressed size.
struct ZipEntrySpec {
    std::string name;
    uint16_t method = 0;
    std::vector<uint8_t> data;
    int64_t sizeDelta = 0;
    // Written as given, whatever the method.
    bool raw = false;
    // When set, the uncompressed size the entry declares instead, in a zip64 extra field.
    uint64_t declaredSize = 0;
};

inline std::vector<uint8_t> buildZip(const std::vector<ZipEntrySpec> &entries) {
    std::vector<uint8_t> out, central;
    for (const ZipEntrySpec &entry : entries) {
        std::vector<uint8_t> stored;
        if (entry.raw) stored = entry.data;
        else if (entry.method == 8) stored = deflateRaw(entry.data);
        else if (entry.method == 93) stored = compressZstd(entry.data);
        else stored = entry.data;
        const uint32_t crc = uint32_t(crc32(0, entry.data.data(), uInt(entry.data.size())));
        const uint32_t size = entry.declaredSize != 0 ? 0xFFFFFFFFu : uint32_t(int64_t(entry.data.size()) + entry.sizeDelta);
        // The zip64 extended information field: the uncompressed size alone.
        std::vector<uint8_t> extra;
        if (entry.declaredSize != 0) {
            putU16(extra, 0x0001);
            putU16(extra, 8);
            putU32(extra, uint32_t(entry.declaredSize));
            putU32(extra, uint32_t(entry.declaredSize >> 32));
        }
        const uint16_t version = entry.declaredSize != 0 ? 45 : entry.method == 93 ? 63 : 20;
        const uint32_t offset = uint32_t(out.size());
        putU32(out, 0x04034B50);
        putU16(out, version);
        putU16(out, 0);
        putU16(out, entry.method);
        putU16(out, 0);
        putU16(out, 0);
        putU32(out, crc);
        putU32(out, uint32_t(stored.size()));
        putU32(out, size);
        putU16(out, uint16_t(entry.name.size()));
        putU16(out, uint16_t(extra.size()));
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), extra.begin(), extra.end());
        out.insert(out.end(), stored.begin(), stored.end());

        putU32(central, 0x02014B50);
        putU16(central, 0x031E);
        putU16(central, version);
        putU16(central, 0);
        putU16(central, entry.method);
        putU16(central, 0);
        putU16(central, 0);
        putU32(central, crc);
        putU32(central, uint32_t(stored.size()));
        putU32(central, size);
        putU16(central, uint16_t(entry.name.size()));
        putU16(central, uint16_t(extra.size()));
        putU16(central, 0);
        putU16(central, 0);
        putU16(central, 0);
        putU32(central, 0);
        putU32(central, offset);
        central.insert(central.end(), entry.name.begin(), entry.name.end());
        central.insert(central.end(), extra.begin(), extra.end());
    }
    const uint32_t centralOffset = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    putU32(out, 0x06054B50);
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, uint16_t(entries.size()));
    putU16(out, uint16_t(entries.size()));
    putU32(out, uint32_t(central.size()));
    putU32(out, centralOffset);
    putU16(out, 0);
    return out;
}

// A DDS file: the header of a 2-D texture in a FourCC format ("DXT1", "DXT5", ...) or, with a
// DXGI number, with the DX10 extension; then the given data.
inline std::vector<uint8_t> buildDDS(uint32_t width, uint32_t height, uint32_t mips, const char *fourCC, uint32_t dxgiFormat,
                                     const std::vector<uint8_t> &data, uint32_t caps2 = 0, uint32_t dx10Dimension = 3, uint32_t dx10Misc = 0) {
    std::vector<uint8_t> out;
    putU32(out, 0x20534444);
    putU32(out, 124);
    putU32(out, 0x1007 | (mips > 1 ? 0x20000 : 0));
    putU32(out, height);
    putU32(out, width);
    putU32(out, 0);
    putU32(out, 1);
    putU32(out, mips);
    for (int i = 0; i < 11; i++) putU32(out, 0);
    putU32(out, 32);
    putU32(out, 0x4);
    const char *code = fourCC != nullptr ? fourCC : "DX10";
    out.insert(out.end(), code, code + 4);
    for (int i = 0; i < 5; i++) putU32(out, 0);
    putU32(out, 0x1000);
    putU32(out, caps2);
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, 0);
    if (fourCC == nullptr) {
        putU32(out, dxgiFormat);
        putU32(out, dx10Dimension);
        putU32(out, dx10Misc);
        putU32(out, 1);
        putU32(out, 0);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A BC3 file of width x height with its whole mip chain, each mip as many blocks as the file's own
// mip size asks for, filled with a pattern.
inline std::vector<uint8_t> buildBC3WithMips(uint32_t width, uint32_t height, uint32_t &mips) {
    mips = 0;
    uint64_t dataSize = 0;
    for (uint32_t side = std::max(width, height); side > 0; side >>= 1, mips++) {
        const uint64_t w = std::max(width >> mips, 1u), h = std::max(height >> mips, 1u);
        dataSize += ((w + 3) / 4) * ((h + 3) / 4) * 16;
    }
    return buildDDS(width, height, mips, "DXT5", 0, patternBytes(dataSize, uint8_t(width + height)));
}

// One record of a low-mip cache file, appended to out with its mip data padded to 512 in the file.
struct LowMipRecordSpec {
    uint32_t version = 3;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dxgiFormat = 71;
    std::vector<uint32_t> mipSizes;
    std::vector<uint32_t> rowPitches;
    std::string path;
    uint8_t fill = 0x5A;
};

inline void appendLowMipRecord(std::vector<uint8_t> &out, const LowMipRecordSpec &spec) {
    putU32(out, 0x434D4F4C);
    putU32(out, spec.version);
    putU32(out, spec.width);
    putU32(out, spec.height);
    putU32(out, spec.dxgiFormat);
    putU32(out, uint32_t(spec.mipSizes.size()));
    putU32(out, uint32_t(spec.path.size()));
    for (uint32_t size : spec.mipSizes) putU32(out, size);
    for (uint32_t pitch : spec.rowPitches) putU32(out, pitch);
    out.insert(out.end(), spec.path.begin(), spec.path.end());
    for (size_t i = 0; i < spec.mipSizes.size(); i++) {
        out.resize((out.size() + 511) / 512 * 512, 0);
        for (uint32_t b = 0; b < spec.mipSizes[i]; b++) out.push_back(uint8_t(spec.fill + i + b));
    }
}

// The 64x32 BC1 record with three mips: pitches 256, sizes 2048, 1024 and 512.
inline LowMipRecordSpec bc1LowMipRecord(const std::string &path) {
    LowMipRecordSpec spec;
    spec.width = 64;
    spec.height = 32;
    spec.dxgiFormat = 71;
    spec.mipSizes = {2048, 1024, 512};
    spec.rowPitches = {256, 256, 256};
    spec.path = path;
    return spec;
}

} // namespace Gleam::test
