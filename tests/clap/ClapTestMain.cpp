// Runs the CLAP tests with the plug-in's data folder in a scratch folder (presets, the update
// check's record) and its update check pointed at a closed local port.

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    namespace fs = std::filesystem;
    std::random_device seed;
    const auto dataDir = fs::temp_directory_path() / ("oxlade-clap-tests-" + std::to_string (seed()) + "-" + std::to_string (seed()));
    fs::create_directories (dataDir);
    const char* updateUrl = "http://127.0.0.1:1/oxlade/version.json";
#if defined(_WIN32)
    _putenv_s ("OXLADE_DATA_DIR", dataDir.string().c_str());
    _putenv_s ("OXLADE_UPDATE_URL", updateUrl);
#else
    setenv ("OXLADE_DATA_DIR", dataDir.string().c_str(), 1);
    setenv ("OXLADE_UPDATE_URL", updateUrl, 1);
#endif

    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all (dataDir, ignored);
    return result;
}
