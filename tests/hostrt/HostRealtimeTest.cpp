// Real-time safety of the built VST3 as a host runs it: no heap call and no lock on the audio
// thread inside the plug-in's processing once it is prepared.
//
// This program replaces the C allocator and wraps the lock functions for the whole process, the
// plug-in library included (its calls bind to the definitions here). Calls are counted per
// thread, and only inside the layers the audio thread is in at that moment:
//  - host: the host's processBlock (JUCE's VST3 hosting, and everything the plug-in does),
//  - process: the plug-in's IAudioProcessor::process (JUCE's VST3 client wrapper and the product),
//  - product: the product's own processBlock and processBlockBypassed (parameter changes reach the
//    product only there, as the parameters' atomic values each block reads).
// The two plug-in layers are entered through patched virtual tables, found through the symbol
// table of the built library, so what JUCE's wrappers do on either side is kept apart from what
// the product does.

#include "host/HostSupport.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
enum Layer
{
    hostLayer,
    processLayer,
    productLayer,
    layerCount
};

constexpr const char* layerNames[] = {"host processBlock", "plug-in process", "product"};

struct Tally
{
    long allocations = 0;
    long frees = 0;
    long locks = 0;

    long total() const { return allocations + frees + locks; }
};

enum class Kind
{
    allocation,
    release,
    lock
};

thread_local int depth[layerCount]{};
thread_local Tally tally[layerCount]{};
thread_local bool inBookkeeping = false;
thread_local bool tracing = false;

// Call stacks of counted calls, kept while tracing to tell whose calls they are.
struct Trace
{
    Layer layer;
    Kind kind;
    int frames;
    void* stack[10];
};
std::array<Trace, 8192> traces;
std::atomic<int> traceCount{0};

void note(Kind kind) noexcept
{
    if (inBookkeeping)
        return;
    int innermost = -1;
    for (int layer = 0; layer < layerCount; ++layer)
        if (depth[layer] > 0)
        {
            auto& t = tally[layer];
            ++(kind == Kind::allocation ? t.allocations : kind == Kind::release ? t.frees : t.locks);
            innermost = layer;
        }
    if (innermost < 0 || !tracing)
        return;
    const int index = traceCount.fetch_add(1);
    if (index >= int(traces.size()))
        return;
    inBookkeeping = true;
    auto& trace = traces[size_t(index)];
    trace.layer = Layer(innermost);
    trace.kind = kind;
    trace.frames = backtrace(trace.stack, 10);
    inBookkeeping = false;
}

struct InLayer
{
    explicit InLayer(Layer l)
        : layer(l)
    {
        ++depth[layer];
    }
    ~InLayer() { --depth[layer]; }
    Layer layer;
};

void resetTallies()
{
    for (auto& t : tally)
        t = {};
    traceCount = 0;
}

template <typename Function> Function realFunction(const char* name) noexcept
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);
    void __libc_free(void*);

    void* malloc(size_t size)
    {
        note(Kind::allocation);
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        note(Kind::allocation);
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, size_t size)
    {
        note(Kind::allocation);
        return __libc_realloc(p, size);
    }

    void* memalign(size_t alignment, size_t size)
    {
        note(Kind::allocation);
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        note(Kind::allocation);
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, size_t alignment, size_t size)
    {
        note(Kind::allocation);
        *result = __libc_memalign(alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free(void* p)
    {
        if (p != nullptr)
            note(Kind::release);
        __libc_free(p);
    }

#define VORREL_COUNTED_LOCK(name, Type)                                                                      \
    int name(Type* object)                                                                                   \
    {                                                                                                        \
        static const auto real = realFunction<int (*)(Type*)>(#name);                                        \
        note(Kind::lock);                                                                                    \
        return real(object);                                                                                 \
    }

    VORREL_COUNTED_LOCK(pthread_mutex_lock, pthread_mutex_t)
    VORREL_COUNTED_LOCK(pthread_mutex_trylock, pthread_mutex_t)
    VORREL_COUNTED_LOCK(pthread_rwlock_rdlock, pthread_rwlock_t)
    VORREL_COUNTED_LOCK(pthread_rwlock_wrlock, pthread_rwlock_t)
    VORREL_COUNTED_LOCK(pthread_rwlock_tryrdlock, pthread_rwlock_t)
    VORREL_COUNTED_LOCK(pthread_rwlock_trywrlock, pthread_rwlock_t)
    VORREL_COUNTED_LOCK(pthread_spin_lock, pthread_spinlock_t)
    VORREL_COUNTED_LOCK(sem_wait, sem_t)
#undef VORREL_COUNTED_LOCK

    int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* until)
    {
        static const auto real =
            realFunction<int (*)(pthread_mutex_t*, const struct timespec*)>("pthread_mutex_timedlock");
        note(Kind::lock);
        return real(m, until);
    }

    int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
    {
        static const auto real =
            realFunction<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
        note(Kind::lock);
        return real(c, m);
    }
}

namespace
{
// The static symbol table of the built plug-in library: the product's classes are hidden from
// the dynamic one, so its virtual tables and functions are found here.
class LibrarySymbols
{
public:
    struct Symbol
    {
        std::string name;
        std::uintptr_t address;
        std::size_t size;
    };

    LibrarySymbols(const char* path, std::uintptr_t loadBase)
    {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
        if (bytes.size() < sizeof(Elf64_Ehdr))
            return;
        const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
        const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
        for (int i = 0; i < header->e_shnum; ++i)
        {
            if (sections[i].sh_type != SHT_SYMTAB)
                continue;
            const char* names = bytes.data() + sections[sections[i].sh_link].sh_offset;
            const auto* table = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[i].sh_offset);
            for (std::size_t s = 0; s < sections[i].sh_size / sizeof(Elf64_Sym); ++s)
                if (table[s].st_value != 0 && (ELF64_ST_TYPE(table[s].st_info) == STT_FUNC ||
                                               ELF64_ST_TYPE(table[s].st_info) == STT_OBJECT))
                    symbols.push_back(
                        {names + table[s].st_name, loadBase + table[s].st_value, table[s].st_size});
        }
        std::sort(symbols.begin(), symbols.end(), [](auto& a, auto& b) { return a.address < b.address; });
    }

    const Symbol* find(const std::string& name) const
    {
        for (const auto& s : symbols)
            if (s.name == name)
                return &s;
        return nullptr;
    }

    // The non-virtual thunk of a member function: "_ZThn<offset>_N..." for "_ZN...".
    const Symbol* findThunk(const std::string& name) const
    {
        const auto tail = "_N" + name.substr(3);
        for (const auto& s : symbols)
            if (s.name.starts_with("_ZThn") && s.name.ends_with(tail))
                return &s;
        return nullptr;
    }

    const Symbol* containing(std::uintptr_t address) const
    {
        auto after = std::upper_bound(symbols.begin(), symbols.end(), address,
                                      [](std::uintptr_t a, const Symbol& s) { return a < s.address; });
        if (after == symbols.begin())
            return nullptr;
        const auto& s = *(after - 1);
        return address < s.address + std::max<std::size_t>(s.size, 1) ? &s : nullptr;
    }

    bool empty() const { return symbols.empty(); }

private:
    std::vector<Symbol> symbols;
};

std::string demangled(const std::string& name)
{
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string result = status == 0 ? text : name;
    std::free(text);
    return result;
}

// Replaces every entry of a virtual table that points at the function; returns how many.
int patchVirtualTable(const LibrarySymbols::Symbol& table, std::uintptr_t function, void* replacement)
{
    const long page = sysconf(_SC_PAGESIZE);
    auto** slots = reinterpret_cast<void**>(table.address);
    int patched = 0;
    for (std::size_t i = 0; i < table.size / sizeof(void*); ++i)
    {
        if (reinterpret_cast<std::uintptr_t>(slots[i]) != function)
            continue;
        auto* start =
            reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(&slots[i]) & ~std::uintptr_t(page - 1));
        if (mprotect(start, size_t(page), PROT_READ | PROT_WRITE) != 0)
            return -1;
        slots[i] = replacement;
        mprotect(start, size_t(page), PROT_READ);
        ++patched;
    }
    return patched;
}

// The plug-in's entry points, wrapped. Each keeps the library's own function to call on.
using ProcessFunction = Steinberg::tresult (*)(void*, Steinberg::Vst::ProcessData&);
using ProcessBlockFunction = void (*)(void*, juce::AudioBuffer<float>&, juce::MidiBuffer&);

ProcessFunction originalProcess, originalProcessThunk;
ProcessBlockFunction originalProcessBlock, originalProcessBlockBypassed;
std::atomic<bool> processStubbed{false};
std::atomic<long> productCalls{0}, bypassedCalls{0};

template <ProcessFunction* original>
Steinberg::tresult countedProcess(void* self, Steinberg::Vst::ProcessData& data)
{
    const InLayer in(processLayer);
    if (processStubbed)
        return Steinberg::kResultTrue;
    return (*original)(self, data);
}

template <ProcessBlockFunction* original>
void countedProcessBlock(void* self, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const InLayer in(productLayer);
    ++productCalls;
    if (original == &originalProcessBlockBypassed)
        ++bypassedCalls;
    (*original)(self, buffer, midi);
}

// A function of the library, or (thunk) its entry for calls through a secondary base, which
// adjusts the object pointer first.
struct Hook
{
    const char* table;
    const char* function;
    bool thunk;
    void* replacement;
    void** original;
};

constexpr const char* componentTable = "_ZTVN4juce17JuceVST3ComponentE";
constexpr const char* processorTable = "_ZTV22PMVorrelAudioProcessor";
constexpr const char* process = "_ZN4juce17JuceVST3Component7processERN9Steinberg3Vst11ProcessDataE";
constexpr const char* processBlock =
    "_ZN22PMVorrelAudioProcessor12processBlockERN4juce11AudioBufferIfEERNS0_10MidiBufferE";
constexpr const char* processBlockBypassed =
    "_ZN22PMVorrelAudioProcessor20processBlockBypassedERN4juce11AudioBufferIfEERNS0_10MidiBufferE";

template <typename Function> void* address(Function f)
{
    return reinterpret_cast<void*>(f);
}

const Hook hooks[] = {
    {componentTable, process, false, address(&countedProcess<&originalProcess>),
     reinterpret_cast<void**>(&originalProcess)},
    {componentTable, process, true, address(&countedProcess<&originalProcessThunk>),
     reinterpret_cast<void**>(&originalProcessThunk)},
    {processorTable, processBlock, false, address(&countedProcessBlock<&originalProcessBlock>),
     reinterpret_cast<void**>(&originalProcessBlock)},
    {processorTable, processBlockBypassed, false,
     address(&countedProcessBlock<&originalProcessBlockBypassed>),
     reinterpret_cast<void**>(&originalProcessBlockBypassed)},
};

std::unique_ptr<LibrarySymbols> pluginSymbols, programSymbols;

// Installs the hooks in the loaded library (again, if the host loaded it afresh); returns an
// error text, empty on success.
std::string installHooks(juce::AudioPluginInstance& plugin)
{
    auto* component = host::vst3Component(plugin);
    Dl_info info{};
    if (component == nullptr || dladdr(*reinterpret_cast<void**>(component), &info) == 0)
        return "the hosted component is not in a loaded library";
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    pluginSymbols = std::make_unique<LibrarySymbols>(info.dli_fname, base);
    if (pluginSymbols->empty())
        return std::string("no symbol table in ") + info.dli_fname + " (a stripped build cannot be measured)";

    if (programSymbols == nullptr)
    {
        Dl_info self{};
        dladdr(reinterpret_cast<void*>(&installHooks), &self);
        programSymbols = std::make_unique<LibrarySymbols>("/proc/self/exe",
                                                          reinterpret_cast<std::uintptr_t>(self.dli_fbase));
    }

    for (const auto& hook : hooks)
    {
        const auto* table = pluginSymbols->find(hook.table);
        const auto* function =
            hook.thunk ? pluginSymbols->findThunk(hook.function) : pluginSymbols->find(hook.function);
        if (table == nullptr || function == nullptr)
            return std::string("symbol not found: ") + (table == nullptr ? hook.table : hook.function);
        *hook.original = reinterpret_cast<void*>(function->address);
        const int patched = patchVirtualTable(*table, function->address, hook.replacement);
        const bool alreadyPatched =
            patched == 0 &&
            std::find(reinterpret_cast<void**>(table->address),
                      reinterpret_cast<void**>(table->address + table->size),
                      hook.replacement) != reinterpret_cast<void**>(table->address + table->size);
        if (patched <= 0 && !alreadyPatched)
            return std::string("no virtual table entry for ") + demangled(hook.function);
    }
    return {};
}

// Whose call a trace holds: the two innermost callers found in the symbol tables of the plug-in
// library or of this program (the allocator and lock functions themselves are left out).
std::string describe(const Trace& trace)
{
    std::string text;
    int named = 0;
    for (int f = 2; f < trace.frames && named < 2; ++f)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(trace.stack[f]) - 1;
        const LibrarySymbols::Symbol* s = nullptr;
        std::string where;
        if (pluginSymbols != nullptr && (s = pluginSymbols->containing(address)) != nullptr)
            where = "plug-in ";
        else if (programSymbols != nullptr && (s = programSymbols->containing(address)) != nullptr)
            where = "host ";
        else
            continue;
        auto name = juce::String(demangled(s->name)).replace("(anonymous namespace)::", "").toStdString();
        name = name.substr(0, name.find('('));
        text += (named++ == 0 ? "" : " <- ") + where + name;
    }
    return text;
}

void printTraces(const char* heading)
{
    std::map<std::string, int> sites;
    const int n = std::min(traceCount.load(), int(traces.size()));
    for (int i = 0; i < n; ++i)
    {
        const auto& t = traces[size_t(i)];
        const char* kind = t.kind == Kind::allocation ? "allocation"
                           : t.kind == Kind::release  ? "free"
                                                      : "lock";
        ++sites[std::string(layerNames[t.layer]) + ", " + kind + ": " + describe(t)];
    }
    std::cout << heading << " (the first " << n << " calls):\n";
    for (const auto& [site, count] : sites)
        std::cout << "  " << count << " x " << site << "\n";
}

void printTallies(const char* heading, const std::array<Tally, layerCount>& counted, long blocks)
{
    std::cout << heading << " (" << blocks << " blocks):\n";
    for (int layer = 0; layer < layerCount; ++layer)
        std::cout << "  " << layerNames[layer] << ": " << counted[size_t(layer)].allocations
                  << " allocations, " << counted[size_t(layer)].frees << " frees, "
                  << counted[size_t(layer)].locks << " locks\n";
}

constexpr double sampleRate = 48000.0;
constexpr int preparedSize = 512;
constexpr int mappedController = 74;

// One block a host might send: its size, its MIDI and which parameters change before it.
struct Block
{
    int size;
    juce::MidiBuffer midi;
};

std::vector<Block> schedule(int repeats)
{
    std::vector<Block> blocks;
    juce::Random random(5);
    for (int r = 0; r < repeats; ++r)
        for (int size : {512, 1, 31, 64, 0, 256, 500, 128})
        {
            Block b{size, {}};
            const int at = size > 0 ? random.nextInt(size) : 0;
            b.midi.addEvent(juce::MidiMessage::controllerEvent(1, mappedController, (r * 8 + size) % 128),
                            at);
            b.midi.addEvent(juce::MidiMessage::controllerEvent(2, 7, 64), at);
            b.midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);
            b.midi.addEvent(juce::MidiMessage::pitchWheel(1, 9000), 0);
            blocks.push_back(std::move(b));
        }
    // The last controller value, 100, is the one the depth parameter must end on.
    blocks.push_back({64, {}});
    blocks.back().midi.addEvent(juce::MidiMessage::controllerEvent(1, mappedController, 100), 3);
    return blocks;
}

class HostRealtime : public testing::Test
{
protected:
    void SetUp() override
    {
        plugin = host::loadPrepared(sampleRate, preparedSize);
        ASSERT_NE(plugin, nullptr) << "could not load " << host::vst3Bundle().getFullPathName();
        const auto error = installHooks(*plugin);
        ASSERT_TRUE(error.empty()) << error;
        // The stack walker loads its helper library on first use; let that happen now.
        void* frames[2];
        backtrace(frames, 2);
    }

    void TearDown() override { processStubbed = false; }

    // A project with controller 74 on channel 1 learned onto depth.
    void restoreMapping() { host::restoreLearnedController(*plugin, mappedController, 1, "depth"); }

    // Plays the blocks on an audio thread of its own, counting only around each processing call;
    // before each block a few parameters move, as host automation does, and now and then the
    // host's bypass and the quality (whose switch runs both qualities side by side for a while).
    std::array<Tally, layerCount> play(std::vector<Block>& blocks, bool trace = false)
    {
        std::array<Tally, layerCount> result;
        auto& params = plugin->getParameters();
        auto* depthParameter = host::findParameter(*plugin, "Depth");
        auto* bypass = plugin->getBypassParameter();
        auto* quality = host::findParameter(*plugin, "Quality");
        std::thread audio(
            [&]
            {
                juce::Random random(6);
                juce::AudioBuffer<float> buffer(2, preparedSize);
                resetTallies();
                tracing = trace;
                for (auto& block : blocks)
                {
                    for (int change = 0; change < 3; ++change)
                        if (auto* p = params[random.nextInt(20)]; p != depthParameter)
                            p->setValueNotifyingHost(random.nextFloat());
                    if (random.nextInt(8) == 0)
                        bypass->setValueNotifyingHost(bypass->getValue() < 0.5f ? 1.0f : 0.0f);
                    if (random.nextInt(12) == 0)
                        quality->setValueNotifyingHost(quality->getValue() < 0.5f ? 1.0f : 0.0f);
                    host::fillNoise(buffer, random);
                    juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, 0, block.size);
                    const InLayer in(hostLayer);
                    plugin->processBlock(view, block.midi);
                }
                tracing = false;
                std::copy(std::begin(tally), std::end(tally), result.begin());
            });
        audio.join();
        return result;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

namespace
{
// Keeps the compiler from removing an allocation whose result is never used.
void escape(void* p)
{
    asm volatile("" : : "g"(p) : "memory");
}
} // namespace

TEST(RealtimeCounters, CatchAllocationsFreesAndLocksOnTheCountingThreadOnly)
{
    std::mutex mutex;
    resetTallies();
    {
        const InLayer in(hostLayer);
        auto* block = static_cast<char*>(std::malloc(16));
        escape(block);
        auto* number = new int(3);
        escape(number);
        delete number;
        {
            const std::lock_guard guard(mutex);
        }
        std::free(block);
    }
    long onAnotherThread = -1;
    std::thread(
        [&]
        {
            const InLayer in(hostLayer);
            auto* number = new int(4);
            escape(number);
            delete number;
            onAnotherThread = tally[hostLayer].allocations;
        })
        .join();
    EXPECT_EQ(onAnotherThread, 1);
    EXPECT_GE(tally[hostLayer].allocations, 2);
    EXPECT_GE(tally[hostLayer].frees, 2);
    EXPECT_GE(tally[hostLayer].locks, 1);
    EXPECT_EQ(tally[processLayer].total(), 0);
}

// The counters and the hooks see calls made inside the plug-in library: this JUCE's VST3 client
// wrapper takes the processor's callback lock around every block, copies a channel mapping with
// heap storage for every block and grows its MIDI buffer when a block brings more events than it
// was sized for. The product's own processing of that flood of MIDI still makes no such call.
TEST_F(HostRealtime, CountersSeeCallsInsideThePluginLibrary)
{
    std::vector<Block> blocks(1);
    blocks[0].size = preparedSize;
    for (int i = 0; i < 1500; ++i)
        blocks[0].midi.addEvent(juce::MidiMessage::noteOn(1 + i % 16, i % 128, 0.5f), i % preparedSize);
    const auto counted = play(blocks);
    EXPECT_GT(productCalls.load(), 0);
    EXPECT_GE(counted[processLayer].locks, 1);
    EXPECT_GE(counted[processLayer].allocations, 1);
    EXPECT_EQ(counted[productLayer].total(), 0);
}

// Blocks of every size up to the prepared one, empty blocks among them, with a learned MIDI
// controller, other MIDI, parameter changes and the host's bypass in each: the product's
// processing allocates nothing, frees nothing and takes no lock, from the first block after
// prepare on.
TEST_F(HostRealtime, ProcessingWithinThePreparedSizeAllocatesNothingAndTakesNoLock)
{
    restoreMapping();
    auto blocks = schedule(50);
    productCalls = 0;
    bypassedCalls = 0;
    const auto counted = play(blocks, true);
    printTallies("Counted on the audio thread", counted, long(blocks.size()));
    printTraces("Where the calls outside the product come from");

    EXPECT_GE(productCalls.load(), long(blocks.size()));
    EXPECT_GT(bypassedCalls.load(), 0) << "the host's bypass was never in force";
    EXPECT_EQ(counted[productLayer].allocations, 0);
    EXPECT_EQ(counted[productLayer].frees, 0);
    EXPECT_EQ(counted[productLayer].locks, 0);

    // The learned controller went through those blocks: depth ends on its last value.
    auto* depthParameter = host::findParameter(*plugin, "Depth");
    for (int waited = 0; waited < 2000 && std::abs(depthParameter->getValue() - 100.0f / 127.0f) > 1.0e-3f;
         waited += 10)
        host::pumpMessages(10);
    EXPECT_NEAR(depthParameter->getValue(), 100.0f / 127.0f, 1.0e-3f);
}

// What the host side costs on its own: the same blocks with the plug-in's process doing nothing.
TEST_F(HostRealtime, HostSideCostWithThePluginsProcessStubbed)
{
    auto blocks = schedule(50);
    processStubbed = true;
    productCalls = 0;
    const auto counted = play(blocks, true);
    processStubbed = false;
    printTallies("Host side alone, the plug-in's process stubbed", counted, long(blocks.size()));
    printTraces("Where the host's calls come from");

    EXPECT_EQ(productCalls.load(), 0) << "the plug-in processed: the figures above are not the host's alone";
    EXPECT_GT(counted[hostLayer].total(), 0);
}
