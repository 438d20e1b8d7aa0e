// The engine's public operations: plain functions over ints (doubles for the
// rotation draws). A program includes this header and nothing else.
// Each subsystem keeps its own block below; add operations inside your block.
#pragma once

// ---- system: start-up, shutdown, message processing, window, clocks, random

// Clocks and random numbers.
int GetNowMilliseconds();  // milliseconds since the system started
int GetRandomInRange(int max);  // 0 to max inclusive
// Log indentation and the on-screen log.
int IncreaseLogIndent();
int DecreaseLogIndent();
int GetScreenLogActiveFlag();

// ---- file access

// ---- images
struct ColorFormat;
struct GraphImage;
struct DDPIXELFORMAT;
int BuildColorFormat(ColorFormat* format, int bitCount, unsigned int redMask,
                     unsigned int greenMask, unsigned int blueMask, unsigned int alphaMask);
int MakeRGBPixelFormat(DDPIXELFORMAT* pixelFormat, int bitCount, unsigned int redMask,
                       unsigned int greenMask, unsigned int blueMask, unsigned int alphaMask);
int CreateXrgb32GraphImage(int width, int height, GraphImage* image);
int DisposeGraphImage(GraphImage* image);
int DeleteAllGraphImageHandles();

// ---- software renderer

// ---- graphics

// ---- fonts and text

// ---- input

// ---- sound and music

// ---- movies

// ---- network and HTTP
