#include <gtest/gtest.h>
#include "fixtures/Servers.h"
TEST(Smoke, Start) {
    HttpTestServer h;
    FtpTestServer f;
    FtpTestServer s({"a", "b", FtpFault::Silent, false});
    EXPECT_GT(h.port(), 0);
    EXPECT_GT(f.port(), 0);
    EXPECT_GT(s.port(), 0);
}
