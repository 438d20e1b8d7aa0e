#include <gtest/gtest.h>

#include "platform/win32.h"

TEST(Identity, CodePagesAreJapanese) {
    EXPECT_EQ(GetOEMCP(), 932u);
    EXPECT_EQ(GetACP(), 932u);
}
