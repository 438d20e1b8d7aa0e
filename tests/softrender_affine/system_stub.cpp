// TEMPORARY stand-ins until the system helpers land on main.
#include <cmath>
#include <climits>
#include "softrender/affine_system_deps.h"
// Values outside the int range, and NaN because it fails both comparisons, give INT_MIN; all
// others truncate toward zero, so 2.9f gives 2 and -2.9f gives -2.
int FloatToInt(float v) { if (!(v > -2147483649.0f && v < 2147483648.0f)) return INT_MIN; return int(v); }
int DoubleToInt(double v) { if (!(v > -2147483649.0 && v < 2147483648.0)) return INT_MIN; return int(v); }
void SinCosFloat(float a, float* s, float* c) { *s = std::sin(a); *c = std::cos(a); }
// An inverted rectangle is first collapsed onto its left or top edge, then every edge is clamped
// into the bounds; for example left 5, right 2 inside 0..10 becomes 5..5. The result is always 0.
int ClipRectToRect(RECT* r, const RECT* b) {
  if (r->right < r->left) r->right = r->left;
  if (r->bottom < r->top) r->bottom = r->top;
  auto cl = [](LONG& v, LONG lo, LONG hi) { if (v > hi) v = hi; else if (v < lo) v = lo; };
  cl(r->bottom, b->top, b->bottom); cl(r->top, b->top, b->bottom);
  cl(r->right, b->left, b->right); cl(r->left, b->left, b->right);
  return 0;
}
