// The engine's public operations: plain functions over ints (doubles for the
// rotation draws). A program includes this header and nothing else.
// Each subsystem keeps its own block below; add operations inside your block.
#pragma once

// ---- system: start-up, shutdown, message processing, window, clocks, random

// ---- file access

// ---- images

// ---- software renderer

// ---- graphics

// ---- fonts and text

// ---- input

// ---- sound and music

// ---- movies

// ---- network and HTTP
