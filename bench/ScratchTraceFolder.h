#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// The parity trace stays on in the benchmarks (it is part of the real cost)
// but writes into a temporary folder of this process, removed at exit: after
// the trace's writer, which is made later, on first use, has stopped.
struct ScratchTraceFolder
{
    explicit ScratchTraceFolder (const std::string& prefix)
    {
        folder = std::filesystem::temp_directory_path() / (prefix + std::to_string (getpid()));
        std::filesystem::create_directories (folder);
        setenv ("ZR_ZUNK_PARITY_LOG", (folder / "parity_trace.ndjson").c_str(), 1);
    }

    ~ScratchTraceFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    std::filesystem::path folder;
};
