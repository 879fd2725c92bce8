// Every test binary runs with its home folder, documents, desktop, temporary
// folder and working directory inside a fresh temporary folder, so that
// nothing a test does (the parity trace above all) ever touches the real
// user's files, and test programs running side by side never pick the same
// scratch name in a shared /tmp (one's clean-up deleted the other's folder).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
struct SandboxHome
{
    SandboxHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zunk-test-home-XXXXXX").string();
        if (mkdtemp (pattern.data()) == nullptr)
            std::abort();

        root = pattern;
        setenv ("HOME", root.c_str(), 1);

        const auto scratch = std::filesystem::path (root) / "tmp";
        std::error_code failed;
        if (! std::filesystem::create_directory (scratch, failed))
            std::abort();
        setenv ("TMPDIR", scratch.c_str(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("ZR_ZUNK_PARITY_LOG");
        unsetenv ("CURSOR_DEBUG_LOG");

        if (chdir (root.c_str()) != 0)
            std::abort();
    }

    // Static objects die in reverse order of construction, so the trace's
    // writer (created later, on first use) has stopped by now.
    ~SandboxHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all (root, ignored);
    }

    std::string root;
};

const SandboxHome sandbox;
} // namespace
