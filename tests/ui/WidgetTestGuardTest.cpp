// SPDX-License-Identifier: GPL-3.0-or-later
// The guard every widget test runs under: a Qt warning nobody expected fails
// the test that caused it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QtGlobal>

#include "WindowsTestSupport.h"

namespace {

TEST(WidgetTestGuard, AnUnexpectedQtWarningFailsTheTest) {
    EnsureApplication();
    EXPECT_NONFATAL_FAILURE(qWarning("QWidget::setLayout: a fault of ours"),
                            "unexpected Qt warning: QWidget::setLayout: a fault of ours");
    EXPECT_NONFATAL_FAILURE(qCritical("worse"), "unexpected Qt warning: worse");
}

TEST(WidgetTestGuard, TheOffscreenPlatformsNoticesPass) {
    EnsureApplication();
    qWarning("This plugin does not support propagateSizeHints()");
    qDebug("debug output is no warning");
}

}  // namespace
