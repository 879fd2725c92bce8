/*
 * Loads a CLAP plug-in module and plays the host for it, so that tests can drive the plug-in
 * through its C interface. A Library opens the module and hands out its factory; a Plugin creates
 * one instance from it, then goes through init, activate, processing and deactivate, and destroys
 * it at the end. The Library has to outlive its Plugins, because its destructor shuts the module's
 * entry down. The host callbacks find their Plugin through the host struct, and the timers and
 * file descriptors registered there are served by runMainLoop.
 */
#include "ClapHost.h"

#include "AllocationCounter.h"

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <poll.h>

namespace zunk_clap
{
namespace
{
long long nowMs()
{
    // The steady clock keeps timers right when the system time is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The plug-in writes its state through this, and reads it back.
struct Buffer
{
    std::vector<std::uint8_t> bytes;
    // Moved by readFrom alone; writing appends at the end of the bytes.
    std::size_t readPosition = 0;
};

std::int64_t writeTo (const clap_ostream_t* stream, const void* data, std::uint64_t size)
{
    auto& b = *static_cast<Buffer*> (stream->ctx);
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    // Takes the whole chunk each time, so the plug-in never sees a partial write.
    b.bytes.insert (b.bytes.end(), bytes, bytes + size);
    return (std::int64_t) size;
}

std::int64_t readFrom (const clap_istream_t* stream, void* data, std::uint64_t size)
{
    auto& b = *static_cast<Buffer*> (stream->ctx);
    // Gives what is left when the plug-in asks for more; the 0 after the last byte is CLAP's end
    // of stream. As the position cannot pass the size, the subtraction does not wrap.
    const auto n = std::min<std::uint64_t> (size, b.bytes.size() - b.readPosition);
    if (n > 0)
        std::memcpy (data, b.bytes.data() + b.readPosition, (std::size_t) n);
    b.readPosition += (std::size_t) n;
    return (std::int64_t) n;
}
} // namespace

//==============================================================================
Library::Library (const std::string& path)
{
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test, and
    // RTLD_LOCAL keeps the module's symbols from serving other libraries.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // dlerror may return null, which a std::string must not be built from.
        const char* why = dlerror();
        failure = why != nullptr ? why : "dlopen failed";
        return;
    }

    auto* found = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
    if (found == nullptr)
    {
        failure = "no clap_entry";
        return;
    }

    // The version is compared first, so init is not called on an entry with an incompatible
    // layout.
    if (! clap_version_is_compatible (found->clap_version) || ! found->init (path.c_str()))
    {
        failure = "the entry refused to initialise";
        return;
    }

    // Set only after init succeeded. The destructor and factory() go by it: a failed load gets no
    // deinit and offers no factory.
    entry = found;
}

Library::~Library()
{
    if (entry != nullptr)
        entry->deinit();
    // The module stays loaded: JUCE inside it keeps threads and statics
    // until the process ends.
}

const clap_plugin_factory_t* Library::factory() const
{
    return entry != nullptr ? static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID)) : nullptr;
}

//==============================================================================
// The input events of one process call or flush.
struct Plugin::Events
{
    // Two typed stores and one list of pointers into them, which keeps the caller's order across
    // both event types.
    std::vector<clap_event_param_value_t> values;
    std::vector<clap_event_param_mod_t> mods;
    std::vector<const clap_event_header_t*> order;
    clap_input_events_t in {};
    clap_output_events_t out {};

    Events (const Plugin& plugin, const std::vector<ParamEvent>& events)
    {
        // Reserved for the worst case, all events of one type. A reallocation would leave the
        // pointers in the order list dangling.
        values.reserve (events.size());
        mods.reserve (events.size());

        for (const auto& e : events)
        {
            // Cookies are known only after params() has run; a null cookie is allowed and makes
            // the plug-in look the parameter up by ID.
            void* cookie = e.withCookie ? plugin.cookieOf (e.id) : nullptr;

            if (e.modulation)
            {
                clap_event_param_mod_t m {};
                // The second field is the time: 0 puts the event on the first sample of the block.
                m.header = { sizeof (m), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0 };
                m.param_id = e.id;
                m.cookie = cookie;
                // -1 is CLAP's wildcard: the modulation is meant for no particular note, port,
                // channel or key.
                m.note_id = -1;
                m.port_index = -1;
                m.channel = -1;
                m.key = -1;
                m.amount = e.value;
                mods.push_back (m);
                // The header is the struct's first member, so the plug-in can cast this pointer
                // back to the full event once it has read the type.
                order.push_back (&mods.back().header);
            }
            else
            {
                clap_event_param_value_t v {};
                v.header = { sizeof (v), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                v.param_id = e.id;
                v.cookie = cookie;
                v.note_id = -1;
                v.port_index = -1;
                v.channel = -1;
                v.key = -1;
                v.value = e.value;
                values.push_back (v);
                order.push_back (&values.back().header);
            }
        }

        // The lists point back at this object, so it must not be copied or moved after
        // construction.
        in.ctx = this;
        // Lambdas without captures turn into the plain function pointers CLAP wants; their state
        // comes through ctx.
        in.size = [] (const clap_input_events_t* list) { return (std::uint32_t) static_cast<Events*> (list->ctx)->order.size(); };
        in.get = [] (const clap_input_events_t* list, std::uint32_t index) -> const clap_event_header_t*
        {
            auto& self = *static_cast<Events*> (list->ctx);
            return index < self.order.size() ? self.order[index] : nullptr;
        };
        out.ctx = this;
        // Accepts the plug-in's output events and drops them.
        out.try_push = [] (const clap_output_events_t*, const clap_event_header_t*) { return true; };
    }
};

//==============================================================================
Plugin::Plugin (const Library& library)
{
    host.clap_version = CLAP_VERSION;
    // Lets a callback that receives just the host pointer get back to this object. The plug-in
    // keeps the address of the host struct, so a Plugin has to stay where it was built.
    host.host_data = this;
    host.name = "zunk clap test host";
    host.vendor = "Quillmoor";
    host.url = "";
    host.version = "1";
    host.get_extension = getExtension;
    // Requests for a restart, processing or a main-thread callback are ignored; the test decides
    // when each call happens.
    host.request_restart = [] (const clap_host_t*) {};
    host.request_process = [] (const clap_host_t*) {};
    host.request_callback = [] (const clap_host_t*) {};

    auto* factory = library.factory();
    // Leaves the instance null; init() then returns false.
    if (factory == nullptr || factory->get_plugin_count (factory) < 1)
        return;

    // Takes the first plug-in of the module, whichever others it offers.
    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    instance = descriptor != nullptr ? factory->create_plugin (factory, &host, descriptor->id) : nullptr;
}

Plugin::~Plugin()
{
    if (instance != nullptr)
        instance->destroy (instance);
}

bool Plugin::init()
{
    // The test must check this result: activate, deactivate and the process calls use the instance
    // without looking for null.
    return instance != nullptr && instance->init (instance);
}

bool Plugin::activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames)
{
    return instance->activate (instance, sampleRate, minFrames, maxFrames);
}

void Plugin::deactivate()
{
    instance->deactivate (instance);
}

const void* Plugin::getExtension (const clap_host_t* h, const char* id)
{
    // The tables are static because the plug-in keeps the pointers, and one set serves all
    // instances: each callback gets the host it is for. The thread checks compare the calling
    // thread with the two recorded in the Plugin.
    static const clap_host_thread_check_t threadCheck {
        [] (const clap_host_t* host) { return std::this_thread::get_id() == of (host).mainThread; },
        [] (const clap_host_t* host) { return std::this_thread::get_id() == of (host).audioThread.load(); },
    };
    static const clap_host_log_t log { [] (const clap_host_t*, clap_log_severity, const char*) {} };
    static const clap_host_params_t params {
        [] (const clap_host_t*, clap_param_rescan_flags) {},
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t*) {},
    };
    static const clap_host_state_t state { [] (const clap_host_t*) {} };
    // Counted, so a test can see whether the plug-in announced a latency change.
    static const clap_host_latency_t latency { [] (const clap_host_t* host) { ++of (host).latencyChanged; } };
    static const clap_host_tail_t tail { [] (const clap_host_t*) {} };
    // There is no real window behind this, so requests to resize, show or hide are answered with
    // false.
    static const clap_host_gui_t gui {
        [] (const clap_host_t*) {},
        [] (const clap_host_t*, std::uint32_t, std::uint32_t) { return false; },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*, bool) {},
    };
    static const clap_host_timer_support_t timerSupport {
        [] (const clap_host_t* host, std::uint32_t periodMs, clap_id* timerId)
        {
            auto& self = of (host);
            *timerId = self.nextTimer++;
            // First due one full period from now. Nothing fires by itself; the timer waits for
            // runMainLoop.
            self.timers[*timerId] = { periodMs, nowMs() + periodMs };
            return true;
        },
        [] (const clap_host_t* host, clap_id timerId) { return of (host).timers.erase (timerId) > 0; },
    };
    // Registering and modifying do the same, as both just store the flags for the descriptor.
    // Removing an unknown one returns false.
    static const clap_host_posix_fd_support_t fdSupport {
        [] (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) { of (host).fds[fd] = flags; return true; },
        [] (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) { of (host).fds[fd] = flags; return true; },
        [] (const clap_host_t* host, int fd) { return of (host).fds.erase (fd) > 0; },
    };

    // A std::string cannot be built from null, and with it the comparisons below look at the text
    // rather than at addresses.
    const std::string name (id != nullptr ? id : "");
    if (name == CLAP_EXT_THREAD_CHECK) return &threadCheck;
    if (name == CLAP_EXT_LOG) return &log;
    if (name == CLAP_EXT_PARAMS) return &params;
    if (name == CLAP_EXT_STATE) return &state;
    if (name == CLAP_EXT_LATENCY) return &latency;
    if (name == CLAP_EXT_TAIL) return &tail;
    if (name == CLAP_EXT_GUI) return &gui;
    if (name == CLAP_EXT_TIMER_SUPPORT) return &timerSupport;
    if (name == CLAP_EXT_POSIX_FD_SUPPORT) return &fdSupport;
    (void) h;
    return nullptr;
}

// The ID and the type have to belong together: the plug-in returns a void pointer, and the cast
// cannot check it. Gives null without an instance or when the plug-in lacks the extension.
template <typename Ext>
const Ext* Plugin::extension (const char* id) const
{
    return instance != nullptr ? static_cast<const Ext*> (instance->get_extension (instance, id)) : nullptr;
}

void* Plugin::cookieOf (clap_id id) const
{
    const auto found = cookies.find (id);
    return found != cookies.end() ? found->second : nullptr;
}

//==============================================================================
clap_process_status Plugin::processOnce (float* left, float* right, std::uint32_t frames, const std::vector<ParamEvent>& events)
{
    // Input and output share their channel pointers, so the block is processed in place and the
    // caller's samples are overwritten.
    float* inputs[2] = { left, right };
    float* outputs[2] = { left, right };
    clap_audio_buffer_t input {};
    input.data32 = inputs;
    input.channel_count = 2;
    clap_audio_buffer_t output {};
    output.data32 = outputs;
    output.channel_count = 2;

    Events list (*this, events);
    clap_process_t process {};
    // -1 tells the plug-in that no steady sample time is available.
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &list.in;
    process.out_events = &list.out;

    // Makes the calling thread the audio thread for the thread check. It stays so after the call,
    // until render clears it or another call sets it.
    audioThread = std::this_thread::get_id();
    return instance->process (instance, &process);
}

// Processes both channels in place on a thread of its own, block by block, with the events keyed
// by block index. Returns the status of the last block, or CLAP_PROCESS_ERROR when processing did
// not start or there was nothing to process. The block size must not be 0, and right needs at
// least as many samples as left.
clap_process_status Plugin::render (std::vector<float>& left, std::vector<float>& right, std::uint32_t blockSize,
                                    const std::map<std::size_t, std::vector<ParamEvent>>& events, long* allocations)
{
    clap_process_status status = CLAP_PROCESS_ERROR;

    std::thread audio ([&]
    {
        // Set before start_processing, which CLAP already expects on the audio thread.
        audioThread = std::this_thread::get_id();
        if (! instance->start_processing (instance))
            return;

        // Every event list is made before the counted calls: a host
        // prepares its queues outside the audio callback.
        std::vector<std::unique_ptr<Events>> lists;
        // Rounded up, so a remainder gets a block of its own: 1000 samples at 256 make 4 blocks,
        // the last one of 232.
        const std::size_t blocks = (left.size() + blockSize - 1) / blockSize;
        for (std::size_t b = 0; b < blocks; ++b)
        {
            const auto found = events.find (b);
            lists.push_back (std::make_unique<Events> (*this, found != events.end() ? found->second : std::vector<ParamEvent> {}));
        }

        float* channels[2] = { nullptr, nullptr };
        clap_audio_buffer_t input {};
        input.data32 = channels;
        input.channel_count = 2;
        // The copy points at the same channels array, so moving the two pointers in the loop moves
        // input and output together.
        clap_audio_buffer_t output = input;
        clap_process_t process {};
        process.audio_inputs = &input;
        process.audio_outputs = &output;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;

        // Optional, because counting has to begin in the middle of the loop and not where the
        // variable stands.
        std::optional<zr::test::ScopedAllocationCount> counting;

        for (std::size_t b = 0; b < blocks; ++b)
        {
            // The first call may set up what the wrapper keeps; after it,
            // nothing may allocate.
            if (b == 1 && allocations != nullptr)
                counting.emplace();

            const std::size_t start = b * blockSize;
            channels[0] = left.data() + start;
            channels[1] = right.data() + start;
            // The position in the buffer serves as the steady time, so it grows without gaps from
            // block to block.
            process.steady_time = (std::int64_t) start;
            process.frames_count = (std::uint32_t) std::min<std::size_t> (blockSize, left.size() - start);
            process.in_events = &lists[b]->in;
            process.out_events = &lists[b]->out;
            status = instance->process (instance, &process);
        }

        // With fewer than two blocks counting never began and the caller's value stays as it was.
        if (counting.has_value())
            *allocations = counting->count();
        // Ended before stop_processing and the release of the event lists, which may use the heap
        // freely.
        counting.reset();

        instance->stop_processing (instance);
    });

    // The thread works on this call's locals by reference, so it has to finish before the function
    // returns.
    audio.join();
    // From here on no thread counts as the audio thread.
    audioThread = std::thread::id();
    return status;
}

//==============================================================================
std::vector<ParamInfo> Plugin::params() const
{
    std::vector<ParamInfo> list;
    auto* ext = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    if (ext == nullptr)
        return list;

    for (std::uint32_t i = 0; i < ext->count (instance); ++i)
    {
        clap_param_info_t info {};
        if (! ext->get_info (instance, i, &info))
            continue;
        list.push_back ({ info.id, info.name, info.min_value, info.max_value, info.default_value, info.flags, info.cookie });
        // Remembered for cookieOf, so events sent with a cookie need a params() call first. A
        // later call refreshes the cookies.
        cookies[info.id] = info.cookie;
    }
    return list;
}

bool Plugin::paramValue (clap_id id, double& value) const
{
    auto* ext = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    return ext != nullptr && ext->get_value (instance, id, &value);
}

bool Plugin::valueToText (clap_id id, double value, std::string& text) const
{
    auto* ext = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    // Zeroed and larger than usual parameter texts; on failure the caller's text is left alone.
    char buffer[256] = {};
    if (ext == nullptr || ! ext->value_to_text (instance, id, value, buffer, sizeof (buffer)))
        return false;
    text = buffer;
    return true;
}

bool Plugin::textToValue (clap_id id, const std::string& text, double& value) const
{
    auto* ext = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    return ext != nullptr && ext->text_to_value (instance, id, text.c_str(), &value);
}

void Plugin::flush (const std::vector<ParamEvent>& events)
{
    auto* ext = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    if (ext == nullptr)
        return;
    // Delivers parameter changes without audio. The list lives on the stack, so it is valid just
    // for the duration of the call.
    Events list (*this, events);
    ext->flush (instance, &list.in, &list.out);
}

bool Plugin::saveState (std::vector<std::uint8_t>& data) const
{
    auto* ext = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    // Collected on the side; the caller's data is replaced only when the plug-in reports success.
    Buffer buffer;
    clap_ostream_t stream { &buffer, writeTo };
    if (ext == nullptr || ! ext->save (instance, &stream))
        return false;
    data = std::move (buffer.bytes);
    return true;
}

bool Plugin::loadState (const std::vector<std::uint8_t>& data) const
{
    auto* ext = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    // Works on a copy that is read from its first byte, so the same saved state can be loaded
    // again.
    Buffer buffer { data, 0 };
    clap_istream_t stream { &buffer, readFrom };
    return ext != nullptr && ext->load (instance, &stream);
}

std::uint32_t Plugin::latency() const
{
    auto* ext = extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    // 0 stands both for no latency and for a plug-in without the extension.
    return ext != nullptr ? ext->get (instance) : 0u;
}

std::uint32_t Plugin::tail() const
{
    auto* ext = extension<clap_plugin_tail_t> (CLAP_EXT_TAIL);
    return ext != nullptr ? ext->get (instance) : 0u;
}

std::uint32_t Plugin::audioPortCount (bool input) const
{
    auto* ext = extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    return ext != nullptr ? ext->count (instance, input) : 0u;
}

bool Plugin::audioPort (std::uint32_t index, bool input, clap_audio_port_info_t& info) const
{
    auto* ext = extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    return ext != nullptr && ext->get (instance, index, input, &info);
}

const clap_plugin_gui_t* Plugin::gui() const
{
    return extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
}

// Stands in for a host's main loop for the given time: waits on the registered descriptors, passes
// on what is readable and then fires the timers that are due. Call it on the main thread, where
// CLAP expects these callbacks.
void Plugin::runMainLoop (int milliseconds)
{
    auto* timerExt = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
    auto* fdExt = extension<clap_plugin_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT);
    const auto end = nowMs() + milliseconds;

    while (nowMs() < end)
    {
        // Built anew each round, as callbacks may add or remove descriptors; the loop over the
        // results then does not touch the map they change.
        std::vector<pollfd> watched;
        for (const auto& [fd, flags] : fds)
            watched.push_back ({ fd, (short) ((flags & CLAP_POSIX_FD_READ) ? POLLIN : 0), 0 });

        // Waits 5 ms at most, so timers are looked at regularly even when no descriptor has data.
        // With nothing to watch it is a plain pause.
        poll (watched.data(), (nfds_t) watched.size(), 5);

        for (const auto& w : watched)
            if (fdExt != nullptr && (w.revents & POLLIN) != 0)
                fdExt->on_fd (instance, w.fd, CLAP_POSIX_FD_READ);

        // The plug-in may register or drop timers from inside a timer.
        std::vector<clap_id> due;
        for (auto& [id, timer] : timers)
            if (nowMs() >= timer.nextDueMs)
            {
                due.push_back (id);
                // Counted from now and not from the missed time, so a late timer does not fire
                // several times to catch up: a 30 ms timer due at 100 and served at 104 is next
                // due at 134.
                timer.nextDueMs = nowMs() + timer.periodMs;
            }

        for (const auto id : due)
            if (timerExt != nullptr)
                timerExt->on_timer (instance, id);
    }
}
} // namespace zunk_clap
