#include "softrender/kernels/pixel_vector_form.h"

#include <atomic>

#include "platform/kernel/win32.h"

namespace {

std::atomic<int>& ActiveForm() {
    static std::atomic<int> form{static_cast<int>(BestPixelVectorForm())};
    return form;
}

}  // namespace

bool IsPixelVectorFormAvailable(PixelVectorForm form) {
    switch (form) {
    case PixelVectorForm::Scalar: return true;
    case PixelVectorForm::Sse2: return MORVEL_PIXEL_SSE2 != 0;
    case PixelVectorForm::Avx2:
        return MORVEL_PIXEL_AVX2 != 0 && IsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE);
    case PixelVectorForm::Avx512:
        // The wide loops work on bytes and 16-bit lanes, which need the byte
        // and word instructions beside the foundation.
#if MORVEL_PIXEL_AVX512
        // The platform's AVX2 answer also tells that the system saves the
        // wide registers; the compiler's check asks it for the 512-bit ones.
        __builtin_cpu_init();
        return IsPixelVectorFormAvailable(PixelVectorForm::Avx2) && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw");
#else
        return false;
#endif
    }
    return false;
}

PixelVectorForm BestPixelVectorForm() {
    static const PixelVectorForm best =
        IsPixelVectorFormAvailable(PixelVectorForm::Avx512) ? PixelVectorForm::Avx512
        : IsPixelVectorFormAvailable(PixelVectorForm::Avx2) ? PixelVectorForm::Avx2
        : IsPixelVectorFormAvailable(PixelVectorForm::Sse2) ? PixelVectorForm::Sse2
                                                            : PixelVectorForm::Scalar;
    return best;
}

PixelVectorForm ActivePixelVectorForm() {
    return static_cast<PixelVectorForm>(ActiveForm().load(std::memory_order_relaxed));
}

bool SetPixelVectorForm(PixelVectorForm form) {
    if (!IsPixelVectorFormAvailable(form)) return false;
    ActiveForm().store(static_cast<int>(form), std::memory_order_relaxed);
    return true;
}

const char* PixelVectorFormName(PixelVectorForm form) {
    switch (form) {
    case PixelVectorForm::Scalar: return "scalar";
    case PixelVectorForm::Sse2: return "sse2";
    case PixelVectorForm::Avx2: return "avx2";
    case PixelVectorForm::Avx512: return "avx512";
    }
    return "?";
}
