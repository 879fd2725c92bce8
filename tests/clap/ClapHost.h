#pragma once

// A small CLAP host for the tests, written against the bare CLAP headers: it
// loads a .clap with dlopen, creates the plug-in through the entry's factory
// and drives it as a DAW does (init, activate, start processing, process with
// parameter events, the params, state, latency, tail, audio-ports and GUI
// extensions). It answers the plug-in's calls on the threads the CLAP headers
// name: the main thread is the one that made the host, the audio thread the
// one running process.

#include <clap/clap.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zunk_clap
{
// A parameter event at the start of a process call.
struct ParamEvent
{
    clap_id id = 0;
    double value = 0.0;
    bool modulation = false;      // CLAP_EVENT_PARAM_MOD (value is the amount)
    bool withCookie = true;       // the plug-in's cookie from get_info, or none
};

struct ParamInfo
{
    clap_id id = 0;
    std::string name;
    double minimum = 0.0, maximum = 0.0, defaultValue = 0.0;
    std::uint32_t flags = 0;
    void* cookie = nullptr;
};

class Plugin;

// The loaded .clap file and its entry.
class Library
{
public:
    // Loads and initialises the entry; isLoaded() tells, error() says why not.
    explicit Library (const std::string& path);
    ~Library();

    bool isLoaded() const noexcept { return entry != nullptr; }
    const std::string& error() const noexcept { return failure; }

    const clap_plugin_factory_t* factory() const;

    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

private:
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    std::string failure;
};

// One plug-in instance with the host it talks to.
class Plugin
{
public:
    // Creates the first (only) plug-in of the library; null plugin() on failure.
    explicit Plugin (const Library& library);
    ~Plugin();

    const clap_plugin_t* plugin() const noexcept { return instance; }
    bool init();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();

    // Runs start_processing, one process call per block (events for block i
    // from `events[i]`, when given) and stop_processing on a thread of its
    // own, the audio thread. `left` and `right` are processed in place in
    // blocks of `blockSize`. Returns the status of the last call.
    clap_process_status render (std::vector<float>& left, std::vector<float>& right, std::uint32_t blockSize,
                                const std::map<std::size_t, std::vector<ParamEvent>>& events = {},
                                long* allocations = nullptr);

    // One process call as given, on the calling thread (for hostile orders).
    clap_process_status processOnce (float* left, float* right, std::uint32_t frames,
                                     const std::vector<ParamEvent>& events = {});

    // Extensions.
    std::vector<ParamInfo> params() const;
    bool paramValue (clap_id id, double& value) const;
    bool valueToText (clap_id id, double value, std::string& text) const;
    bool textToValue (clap_id id, const std::string& text, double& value) const;
    // Applies parameter events outside processing (params.flush).
    void flush (const std::vector<ParamEvent>& events);

    bool saveState (std::vector<std::uint8_t>& data) const;
    bool loadState (const std::vector<std::uint8_t>& data) const;

    std::uint32_t latency() const;
    std::uint32_t tail() const;
    std::uint32_t audioPortCount (bool input) const;
    bool audioPort (std::uint32_t index, bool input, clap_audio_port_info_t& info) const;

    const clap_plugin_gui_t* gui() const;
    // Runs the plug-in's timers and the file descriptors it asked to be
    // watched, for `milliseconds`, as a host's main loop does.
    void runMainLoop (int milliseconds);

    // How often the plug-in asked for things, for checks.
    int latencyChanges() const noexcept { return latencyChanged.load(); }

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

private:
    struct Events;
    static const void* getExtension (const clap_host_t*, const char*);
    static Plugin& of (const clap_host_t* host) { return *static_cast<Plugin*> (host->host_data); }
    template <typename Ext>
    const Ext* extension (const char* id) const;
    void* cookieOf (clap_id id) const;

    clap_host_t host {};
    const clap_plugin_t* instance = nullptr;
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<std::thread::id> audioThread {};
    std::atomic<int> latencyChanged { 0 };

    struct Timer
    {
        std::uint32_t periodMs = 0;
        long long nextDueMs = 0;
    };
    std::map<clap_id, Timer> timers;
    clap_id nextTimer = 1;
    std::map<int, clap_posix_fd_flags_t> fds;
    mutable std::map<clap_id, void*> cookies;
};
} // namespace zunk_clap
