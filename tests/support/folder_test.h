// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A GoogleTest fixture whose files live in a folder of its own under /tmp, made before each test
// and removed with everything in it after.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class FolderTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        char pattern[] = "/tmp/tarvex-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The path of `name` in the folder.
    std::string path(const std::string& name) const { return (dir / name).string(); }
};
