// Runs a draw test once per vector form of the draw loops (scalar, SSE2,
// AVX2), so that every form is held to the scalar reference. A form the
// build or the processor lacks is skipped.
#pragma once
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "softrender/pixel_vector_form.h"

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
