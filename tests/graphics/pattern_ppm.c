/* Writes the test picture the pattern window shows as a binary PPM, each
 * pixel SCALE times: the reference the screenshot is compared with, made
 * without the engine.   pattern_ppm SCALE > expected.ppm */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    int scale = argc > 1 ? atoi(argv[1]) : 1;
    if (scale < 1 || scale > 4) return 2;
    int width = 640 * scale, height = 480 * scale;
    printf("P6\n%d %d\n255\n", width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int px = x / scale, py = y / scale, band = px / 80;
            unsigned char rgb[3] = {(unsigned char)((band * 32 + py) & 255),
                                    (unsigned char)((py * 2 + band * 16) & 255),
                                    (unsigned char)((255 - py / 2 - band * 8) & 255)};
            fwrite(rgb, 1, 3, stdout);
        }
    }
    return 0;
}
