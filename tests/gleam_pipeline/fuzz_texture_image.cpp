// Replacement image files: a DDS header either is rejected or gives an upload plan of a format the
// device samples whose every read lies inside the file, every write inside the upload buffer and
// every copy along the buffer's rows from a whole element; a PNG either is rejected or decodes to
// exactly width x height texels within the size limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "gleam_texture_upload.hpp"

namespace {

// The renderer's own limit when the device gives none.
constexpr uint32_t Limit = Gleam::DefaultMaxTextureSize;

void checkPlan(const Gleam::TextureUploadPlan &plan, size_t size) {
    SV_FUZZ_CHECK(plan.width > 0 && plan.height > 0 && plan.width <= Limit + 3 && plan.height <= Limit + 3);
    SV_FUZZ_CHECK(plan.mips.size() == plan.mipCount && plan.mipCount > 0);
    SV_FUZZ_CHECK(Gleam::isReplacementFormat(plan.format));
    const uint32_t elementSize = Gleam::RenderFormatSize(plan.format);
    const uint32_t block = Gleam::isBlockCompressedFormat(plan.format) ? 4 : 1;
    uint64_t end = 0;
    for (const Gleam::TextureMipUpload &mip : plan.mips) {
        SV_FUZZ_CHECK(mip.sourceOffset + mip.rowBytes * mip.sourceRows <= size);
        SV_FUZZ_CHECK(mip.sourceRows <= mip.rows && mip.rowBytes <= mip.paddedRowBytes);
        SV_FUZZ_CHECK(mip.bufferOffset % Gleam::TextureMipAlignment == 0 && mip.bufferOffset >= end);
        end = mip.bufferOffset + mip.paddedRowBytes * mip.rows;
        SV_FUZZ_CHECK(end <= plan.bufferSize);
        // The copy's rows cover the mip, start at a whole element and are the buffer's rows.
        SV_FUZZ_CHECK(mip.rowWidth >= mip.width);
        SV_FUZZ_CHECK(uint64_t(mip.rows) * block >= mip.height);
        SV_FUZZ_CHECK(mip.bufferOffset % elementSize == 0);
        SV_FUZZ_CHECK(mip.rowWidth % block == 0 && uint64_t(mip.rowWidth / block) * elementSize == mip.paddedRowBytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string reason;
    Gleam::DDSDescriptor descriptor;
    Gleam::decodeDDSHeader(data, size, descriptor, &reason);

    Gleam::TextureUploadPlan plan;
    reason.clear();
    if (Gleam::planDDSUpload(data, size, Limit, plan, &reason)) {
        checkPlan(plan, size);
        std::vector<uint8_t> buffer(plan.bufferSize);
        Gleam::fillUploadBuffer(plan, data, buffer.data());
    } else {
        SV_FUZZ_CHECK(!reason.empty());
    }

    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    reason.clear();
    if (Gleam::decodePNG(data, size, Limit, pixels, width, height, &reason)) {
        SV_FUZZ_CHECK(width > 0 && height > 0 && width <= Limit && height <= Limit);
        SV_FUZZ_CHECK(pixels.size() == size_t(width) * height * 4);
        const Gleam::TextureUploadPlan rgba = Gleam::planRGBA32Upload(width, height, width * 4);
        std::vector<uint8_t> buffer(rgba.bufferSize);
        Gleam::fillUploadBuffer(rgba, pixels.data(), buffer.data());
    } else {
        SV_FUZZ_CHECK(!reason.empty());
    }
    return 0;
}
