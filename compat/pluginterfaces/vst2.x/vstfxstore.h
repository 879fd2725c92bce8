// VST2-compatible preset and bank chunk layouts.
//
// JUCE's VST3 wrapper writes its state stream behind a VST2-style bank header
// when the plug-in replaces a VST2 plug-in, so that hosts that saved projects
// with the VST2 version of a plug-in find and restore it. The wrapper only
// needs these record layouts and the four-character magic values; no VST2
// SDK is involved. The wrapper includes this file inside its own namespace.
//
// All multi-byte fields are stored big-endian in the stream; the structures
// hold them as plain 32-bit integers and the wrapper swaps them.

#ifndef ZUNK_COMPAT_VSTFXSTORE_H
#define ZUNK_COMPAT_VSTFXSTORE_H

// The wrapper includes this header inside a namespace, so it must not include
// system headers; int is 32 bits on every platform the plug-in targets.
typedef int VstInt32;

#define ZUNK_FX_FOURCC(a, b, c, d) \
    ((VstInt32) (((uVstInt32) (a) << 24) | ((uVstInt32) (b) << 16) | ((uVstInt32) (c) << 8) | (uVstInt32) (d)))

// Magic values of the chunk records.
#define cMagic           ZUNK_FX_FOURCC ('C', 'c', 'n', 'K') // every record starts with this
#define fMagic           ZUNK_FX_FOURCC ('F', 'x', 'C', 'k') // program with parameter values
#define bankMagic        ZUNK_FX_FOURCC ('F', 'x', 'B', 'k') // bank of parameter programs
#define chunkPresetMagic ZUNK_FX_FOURCC ('F', 'P', 'C', 'h') // program with an opaque chunk
#define chunkBankMagic   ZUNK_FX_FOURCC ('F', 'B', 'C', 'h') // bank with an opaque chunk

#define fxProgramVersion 1
#define fxBankVersion    2

#pragma pack(push, 8)

// One program (preset).
struct fxProgram
{
    VstInt32 chunkMagic;   // cMagic
    VstInt32 byteSize;     // size of this record, excluding chunkMagic and byteSize
    VstInt32 fxMagic;      // fMagic or chunkPresetMagic
    VstInt32 version;
    VstInt32 fxID;         // the plug-in's four-character identifier
    VstInt32 fxVersion;    // the plug-in's version
    VstInt32 numParams;
    char prgName[28];

    union
    {
        float params[1];  // numParams values, when fxMagic is fMagic

        struct
        {
            VstInt32 size; // size of the chunk that follows
            char chunk[1];
        } data;           // when fxMagic is chunkPresetMagic
    } content;
};

// A bank of programs. Its fixed part is 160 bytes, so the opaque chunk of a
// chunk bank starts at byte 160.
struct fxBank
{
    VstInt32 chunkMagic;   // cMagic
    VstInt32 byteSize;     // size of this record, excluding chunkMagic and byteSize
    VstInt32 fxMagic;      // bankMagic or chunkBankMagic
    VstInt32 version;
    VstInt32 fxID;
    VstInt32 fxVersion;
    VstInt32 numPrograms;
    VstInt32 currentProgram;
    char future[124];

    union
    {
        fxProgram programs[1]; // numPrograms records, when fxMagic is bankMagic

        struct
        {
            VstInt32 size;
            char chunk[1];
        } data;                // when fxMagic is chunkBankMagic
    } content;
};

#pragma pack(pop)

#endif
