#include "picture.h"

/* In the game the picture lives in ".game" beside the other game functions; on the host it is
   ordinary code. */
#if defined(__mips__)
#define PICTURE_CODE __attribute__((section(".game.text")))
#define PICTURE_DATA __attribute__((section(".game.data")))
#else
#define PICTURE_CODE
#define PICTURE_DATA
#endif

/* The words of the microcode. Only their hashes matter: the renderer recognises the microcode
   by them and runs its own table for it. The data segment starts with the version string. */
PICTURE_DATA const picture_u32 picture_ucode_text[PICTURE_UCODE_WORDS] __attribute__((aligned(16))) = {
    0x09000419, 0x20000000, 0x34020FC0, 0x8C010FC4, 0x8C030FC8, 0x30840FFF, 0x00821021, 0x40800000,
    0x40820800, 0x40831000, 0x40041800, 0x30840001, 0x1480FFFE, 0x00000000, 0x40803800, 0x09000440,
    0x5354574E, 0x2D524F4D, 0x00000001, 0x00000002, 0x00000003, 0x00000004, 0x00000005, 0x00000006,
};

PICTURE_DATA const picture_u32 picture_ucode_data[PICTURE_UCODE_WORDS] __attribute__((aligned(16))) = {
    0x53572056, 0x65727369, 0x6F6E3A20, 0x53796E74, 0x68657469, 0x63205069, 0x63747572, 0x65000000,
    0x00000000, 0x7FFF0000, 0x00010002, 0xFFFF0001, 0x00200040, 0x00800100, 0x02000400, 0x08001000,
};

/* sin(2 pi i / 64) in 16.16 fixed point for a quarter turn. */
PICTURE_DATA static const int picture_sine[17] = {0,     6424,  12785, 19024, 25080, 30893, 36410, 41576, 46341,
                                     50660, 54491, 57798, 60547, 62714, 64277, 65220, 65536};

PICTURE_CODE static int sine_step(picture_u32 step) {
    picture_u32 quarter = (step / 16u) & 3u;
    picture_u32 i = step & 15u;
    switch (quarter) {
    case 0: return picture_sine[i];
    case 1: return picture_sine[16u - i];
    case 2: return -picture_sine[i];
    default: return -picture_sine[16u - i];
    }
}

/* A 4x4 matrix of 16.16 values in the console's layout: the integer halves of all elements,
   then their fraction halves, two elements per word. */
PICTURE_CODE static void write_matrix(picture_u32* out, const int m[16]) {
    picture_u32 i;
    for (i = 0; i < 8u; i++) {
        picture_u32 a = (picture_u32)m[2u * i];
        picture_u32 b = (picture_u32)m[2u * i + 1u];
        out[i] = (a & 0xFFFF0000u) | (b >> 16);
        out[8u + i] = (a << 16) | (b & 0xFFFFu);
    }
}

#define HALVES(a, b) ((((picture_u32)(a) & 0xFFFFu) << 16) | ((picture_u32)(b) & 0xFFFFu))
#define BYTES(a, b, c, d) \
    ((((picture_u32)(a) & 0xFFu) << 24) | (((picture_u32)(b) & 0xFFu) << 16) | (((picture_u32)(c) & 0xFFu) << 8) | \
     ((picture_u32)(d) & 0xFFu))

/* Model-space vertices: a quad and a small triangle above it, facing the viewer. */
PICTURE_DATA static const short picture_vertices[PICTURE_VERTEX_COUNT][5] = {
    /* x, y, z, s, t (10.5 texel coordinates) */
    {-60, -45, 0, 0, 1024}, {60, -45, 0, 1024, 1024}, {60, 45, 0, 1024, 0}, {-60, 45, 0, 0, 0},
    {-20, 50, 0, 0, 512},   {20, 50, 0, 512, 512},    {0, 80, 0, 256, 0},
};

/* Combiner: colour = texel 0 x shade, alpha = shade, in both cycles. */
#define CC_TEXEL0 1u
#define CC_SHADE 4u
#define CC_ZERO_A 15u
#define CC_ZERO_B 15u
#define CC_ZERO_D 7u
#define AC_ZERO 7u
#define AC_SHADE 4u
#define COMBINE_W0                                                                                            \
    (0xFC000000u | (CC_TEXEL0 << 20) | (CC_SHADE << 15) | (AC_ZERO << 12) | (AC_ZERO << 9) | (CC_TEXEL0 << 5) | \
     CC_SHADE)
#define COMBINE_W1                                                                                         \
    ((CC_ZERO_B << 28) | (CC_ZERO_B << 24) | (AC_ZERO << 21) | (AC_ZERO << 18) | (CC_ZERO_D << 15) |        \
     (AC_ZERO << 12) | (AC_SHADE << 9) | (CC_ZERO_D << 6) | (AC_ZERO << 3) | AC_SHADE)

PICTURE_CODE picture_u32 picture_build_frame(picture_u32* block, picture_u32 block_address, picture_u32 framebuffer,
                                             picture_u32 frame, int full_sync) {
    picture_u32* dl = block + PICTURE_LIST / 4u;
    picture_u32 n = 0;
    picture_u32 i;
    int projection[16];
    int modelview[16];
    int s = sine_step(frame % PICTURE_TURN_STEPS);
    int c = sine_step((frame + PICTURE_TURN_STEPS / 4u) % PICTURE_TURN_STEPS);
    const picture_u32 fill = PICTURE_FILL_COLOR;
    const picture_u32 texels = PICTURE_TEXTURE_SIZE * PICTURE_TEXTURE_SIZE;
    /* Bytes per texture row in 64-bit words. */
    const picture_u32 line = PICTURE_TEXTURE_SIZE * 2u / 8u;

    /* Element by element: the game links no memset. */
    for (i = 0; i < 16u; i++) {
        projection[i] = 0;
        modelview[i] = 0;
    }

    /* Viewport: the whole screen (two fraction bits), depth 0 to 1023. */
    block[PICTURE_VIEWPORT / 4u + 0] = HALVES(PICTURE_WIDTH * 2u, PICTURE_HEIGHT * 2u);
    block[PICTURE_VIEWPORT / 4u + 1] = HALVES(511, 0);
    block[PICTURE_VIEWPORT / 4u + 2] = HALVES(PICTURE_WIDTH * 2u, PICTURE_HEIGHT * 2u);
    block[PICTURE_VIEWPORT / 4u + 3] = HALVES(511, 0);

    /* One warm light from the viewer's side, and a grey ambient. */
    block[PICTURE_LIGHT / 4u + 0] = BYTES(0xFF, 0xE0, 0xC0, 0);
    block[PICTURE_LIGHT / 4u + 1] = BYTES(0xFF, 0xE0, 0xC0, 0);
    block[PICTURE_LIGHT / 4u + 2] = BYTES(0, 0, 0x7F, 0);
    block[PICTURE_LIGHT / 4u + 3] = 0;
    block[PICTURE_AMBIENT / 4u + 0] = BYTES(0x40, 0x40, 0x40, 0);
    block[PICTURE_AMBIENT / 4u + 1] = BYTES(0x40, 0x40, 0x40, 0);
    block[PICTURE_AMBIENT / 4u + 2] = 0;
    block[PICTURE_AMBIENT / 4u + 3] = 0;

    /* Perspective: 60 degrees vertically, 4:3, near 10, far 1000 (16.16; row vectors). */
    projection[0] = 85134;       /* cot(30 deg) / (4/3) */
    projection[5] = 113512;      /* cot(30 deg) */
    projection[10] = -66860;     /* (near + far) / (near - far) */
    projection[11] = -65536;     /* -1: w = -z */
    projection[14] = -1323960;   /* 2 near far / (near - far) */
    write_matrix(block + PICTURE_PROJECTION / 4u, projection);

    /* Model view: a turn about the vertical axis, then 200 units away from the eye. */
    modelview[0] = c;
    modelview[2] = -s;
    modelview[5] = 65536;
    modelview[8] = s;
    modelview[10] = c;
    modelview[14] = -200 * 65536;
    modelview[15] = 65536;
    write_matrix(block + PICTURE_MODELVIEW / 4u, modelview);

    /* Vertices with normals (0, 0, 127) in place of colours, lit by the light above. */
    for (i = 0; i < PICTURE_VERTEX_COUNT; i++) {
        picture_u32* v = block + PICTURE_VERTICES / 4u + 4u * i;
        v[0] = HALVES(picture_vertices[i][0], picture_vertices[i][1]);
        v[1] = HALVES(picture_vertices[i][2], 0);
        v[2] = HALVES(picture_vertices[i][3], picture_vertices[i][4]);
        v[3] = BYTES(0, 0, 0x7F, 0xFF);
    }

    /* A checkerboard of 4x4-texel squares in RGBA 5551, two texels per word. */
    for (i = 0; i < texels / 2u; i++) {
        picture_u32 x = (2u * i) % PICTURE_TEXTURE_SIZE;
        picture_u32 y = (2u * i) / PICTURE_TEXTURE_SIZE;
        picture_u32 texel = (((x / 4u) ^ (y / 4u)) & 1u) ? PICTURE_TEXEL_B : PICTURE_TEXEL_A;
        block[PICTURE_TEXTURE / 4u + i] = (texel << 16) | texel;
    }

#define CMD(a, b) (dl[n++] = (a), dl[n++] = (b))
    /* Fill the colour image. */
    CMD(0xE7000000u, 0);                                                    /* pipe sync */
    CMD(0xFF000000u | (0u << 21) | (2u << 19) | (PICTURE_WIDTH - 1u), framebuffer); /* colour image, RGBA16 */
    CMD(0xED000000u, ((PICTURE_WIDTH << 2) << 12) | (PICTURE_HEIGHT << 2));   /* scissor: the screen */
    CMD(0xBA001402u, 0x00300000u);                                          /* cycle type: fill */
    CMD(0xB900031Du, 0);                                                    /* render mode: none */
    CMD(0xF7000000u, (fill << 16) | fill);                                  /* fill colour */
    CMD(0xF6000000u | (((PICTURE_WIDTH - 1u) << 2) << 12) | ((PICTURE_HEIGHT - 1u) << 2), 0); /* fill rectangle */
    CMD(0xE7000000u, 0);

    /* Textured, lit triangles in one cycle. */
    CMD(0xBA001402u, 0);                                                    /* cycle type: one cycle */
    CMD(0xB900031Du, 0x0F0A4000u);                                          /* render mode: opaque surface */
    CMD(COMBINE_W0, COMBINE_W1);
    CMD(0xBB000001u, 0xFFFFFFFFu);                                          /* texture on, tile 0, full scale */

    /* The texture through TMEM: a block load on the load tile, then the render tile. */
    CMD(0xFD000000u | (0u << 21) | (2u << 19), block_address + PICTURE_TEXTURE); /* texture image RGBA16 */
    CMD(0xF5000000u | (0u << 21) | (2u << 19), 7u << 24);                   /* load tile 7 */
    CMD(0xE6000000u, 0);                                                    /* load sync */
    CMD(0xF3000000u, (7u << 24) | ((texels - 1u) << 12) | ((2048u + line - 1u) / line)); /* load block */
    CMD(0xE7000000u, 0);
    CMD(0xF5000000u | (0u << 21) | (2u << 19) | (line << 9), (5u << 14) | (5u << 4)); /* tile 0, wrap 32x32 */
    CMD(0xF2000000u, (0u << 24) | (((PICTURE_TEXTURE_SIZE - 1u) << 2) << 12) | ((PICTURE_TEXTURE_SIZE - 1u) << 2));

    CMD(0x03800010u, block_address + PICTURE_VIEWPORT);                     /* viewport */
    CMD(0x01030040u, block_address + PICTURE_PROJECTION);                   /* projection, load */
    CMD(0x01020040u, block_address + PICTURE_MODELVIEW);                    /* model view, load */
    CMD(0xB6000000u, 0xFFFFFFFFu);                                          /* no culling, no depth */
    CMD(0xB7000000u, 0x00020204u);                                          /* lighting, smooth shade */
    CMD(0xBC000002u, 0x80000040u);                                          /* one light */
    CMD(0x03860010u, block_address + PICTURE_LIGHT);                        /* light 1 */
    CMD(0x03880010u, block_address + PICTURE_AMBIENT);                      /* ambient */
    CMD(0x04000000u | ((PICTURE_VERTEX_COUNT - 1u) << 20) | (PICTURE_VERTEX_COUNT * 16u),
        block_address + PICTURE_VERTICES);
    CMD(0xB1000032u, 0x00002010u);                                          /* the quad: (0 1 2) (0 2 3) */
    CMD(0xBF000000u, (40u << 16) | (50u << 8) | 60u);                       /* the triangle (4 5 6) */
    if (full_sync) {
        CMD(0xE9000000u, 0);                                                /* full sync */
    }
    CMD(0xB8000000u, 0);                                                    /* end */
#undef CMD
    return n;
}
