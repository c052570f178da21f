/* The synthetic game's picture: the display list its graphics thread builds every frame, in the
   game's own microcode family, and the microcode its graphics tasks name. Plain C that writes
   only whole 32-bit words, so the same code builds the frame inside the game and in host tests
   (where guest words lie in host byte order). */
#ifndef SYNTHETIC_PICTURE_H
#define SYNTHETIC_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int picture_u32;

/* The block one frame is built in, its layout (byte offsets) and the screen. */
#define PICTURE_BLOCK_SIZE 0x1000u
#define PICTURE_LIST 0x000u
#define PICTURE_LIST_WORDS 128u
#define PICTURE_VIEWPORT 0x400u
#define PICTURE_LIGHT 0x410u
#define PICTURE_AMBIENT 0x420u
#define PICTURE_PROJECTION 0x440u
#define PICTURE_MODELVIEW 0x480u
#define PICTURE_VERTICES 0x500u
#define PICTURE_VERTEX_COUNT 7u
#define PICTURE_TEXTURE 0x600u
#define PICTURE_TEXTURE_SIZE 32u
#define PICTURE_WIDTH 320u
#define PICTURE_HEIGHT 240u
/* Where the game builds its frames' blocks (two, used in turn) and draws them (two framebuffers,
   one after the other): above the game's sections. */
#define PICTURE_BLOCKS 0x80760000u
#define PICTURE_FRAMEBUFFER_0 0x80700000u
#define PICTURE_FRAMEBUFFER_SIZE (PICTURE_WIDTH * PICTURE_HEIGHT * 2u)
/* Steps of the model's turn per full turn; it turns one step per frame. */
#define PICTURE_TURN_STEPS 64u

/* The fill colour (RGBA 5551) and the texture's two colours. */
#define PICTURE_FILL_COLOR 0x1121u
#define PICTURE_TEXEL_A 0xF801u
#define PICTURE_TEXEL_B 0xFFC1u

/* The microcode's text and data, as the graphics task names them. */
#define PICTURE_UCODE_WORDS 64u
extern const picture_u32 picture_ucode_text[PICTURE_UCODE_WORDS];
extern const picture_u32 picture_ucode_data[PICTURE_UCODE_WORDS];

/* Builds frame number frame into block, which the guest sees at address block_address; the
   fill and the triangles go to the colour image at framebuffer. The list ends the frame with a
   full sync when full_sync is set; without, it is a list another list calls. Returns the number
   of words of the display list, which starts the block. */
picture_u32 picture_build_frame(picture_u32* block, picture_u32 block_address, picture_u32 framebuffer,
                                picture_u32 frame, int full_sync);

#ifdef __cplusplus
}
#endif

#endif
