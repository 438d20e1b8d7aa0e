// Runs a draw test once per vector form of the draw loops (scalar, SSE2,
// AVX2, and for the unscaled draw AVX-512, the only draw with loops of its
// own in that form), so that every form is held to the scalar reference. A
// form the build or the processor lacks is skipped.
#pragma once
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "softrender/kernels/pixel_vector_form.h"

inline void PrintTo(PixelVectorForm form, std::ostream* out) { *out << PixelVectorFormName(form); }

// Base with the form of the test's parameter selected while it runs.
template <class Base>
class EachVectorForm : public Base, public ::testing::WithParamInterface<PixelVectorForm> {
protected:
    void SetUp() override {
        Base::SetUp();
        if (!SetPixelVectorForm(GetParam()))
            GTEST_SKIP() << PixelVectorFormName(GetParam()) << " is not available here";
    }
    void TearDown() override {
        SetPixelVectorForm(BestPixelVectorForm());
        Base::TearDown();
    }
};

inline std::string VectorFormTestName(const ::testing::TestParamInfo<PixelVectorForm>& info) {
    return PixelVectorFormName(info.param);
}

// Instantiates the TEST_Ps of a fixture for every form.
#define INSTANTIATE_FOR_EACH_VECTOR_FORM(Fixture)                                                 \
    INSTANTIATE_TEST_SUITE_P(                                                                     \
        Forms, Fixture,                                                                           \
        ::testing::Values(PixelVectorForm::Scalar, PixelVectorForm::Sse2, PixelVectorForm::Avx2), \
        VectorFormTestName)

// The same for the unscaled draw, which has loops of its own in the AVX-512
// form too.
#define INSTANTIATE_FOR_EVERY_BLIT_FORM(Fixture)                                                \
    INSTANTIATE_TEST_SUITE_P(Forms, Fixture,                                                    \
                             ::testing::Values(PixelVectorForm::Scalar, PixelVectorForm::Sse2,  \
                                               PixelVectorForm::Avx2, PixelVectorForm::Avx512), \
                             VectorFormTestName)
