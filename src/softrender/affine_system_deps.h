// What the affine drawers use of the system layer's maths helpers.
#pragma once

#include "platform/win32.h"

int FloatToInt(float value);
int DoubleToInt(double value);
void SinCosFloat(float angle, float* sine, float* cosine);
int ClipRectToRect(RECT* rect, const RECT* bounds);
