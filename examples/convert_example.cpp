// A C++ host: a small RAII wrapper over the C interface, and a progress
// callback that reaches an object although the callback has no context
// pointer.
//
//   convert_example_cpp REPORT OUTPUT_DIR [STOP_AFTER_PAGES]
//
// Converts REPORT into a directory inside OUTPUT_DIR, prints each page's
// progress through a listener object, and with STOP_AFTER_PAGES cancels from
// the listener after that many pages. Prints where the result was delivered
// and, for a failure, the library's reason.
#include <TabulonInterop.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace host {

namespace fs = std::filesystem;

// What a host implements to hear about progress.
class ProgressListener {
  public:
    virtual ~ProgressListener() = default;
    virtual void OnProgress(float fraction) = 0;
};

class Conversion {
  public:
    struct Result {
        int code = ConvertOutputError;  // a ConvertResult value
        std::string error;              // the library's reason when code != 0
        fs::path delivered;             // the directory made (NAME, or NAME1, ...)
    };

    // Converts into a directory inside `outputDir`, which must exist. The
    // listener may be null; it is called on this thread after every page.
    static Result IntoDirectory(const fs::path& report, const std::u16string& name,
                                const fs::path& outputDir, ProgressListener* listener,
                                int32_t maxPageBytes = 1048576, int32_t maxRows = 1000) {
        // The library delivers NAME, or NAME1, NAME2, ... when NAME is
        // taken: the new entry is the one that was not there before.
        // (Another process delivering into the same directory at the same
        // time would make this ambiguous: give each host its own.)
        const std::set<fs::path> before = Entries(outputDir);
        Result result;
        {
            ListenerScope scope(listener);
            result.code =
                ConvertReport(Text(report.u16string()), Text(name), Text(outputDir.u16string()),
                              maxPageBytes, maxRows, false, nullptr, 0, &Trampoline);
        }
        if (result.code != ConvertSuccess) {
            result.error = Utf8(GetLastConversionError());  // read before the next call
            return result;
        }
        for (const fs::path& entry : Entries(outputDir)) {
            if (!before.count(entry) && fs::is_directory(entry)) {
                result.delivered = entry;
            }
        }
        return result;
    }

  private:
    // The library calls the callback on the thread that called ConvertReport,
    // so a thread_local pointer, set for the length of the call, reaches the
    // object: no global shared by threads, and a conversion on another
    // thread has its own.
    static inline thread_local ProgressListener* t_listener = nullptr;

    static void TBNI_CALL Trampoline(float fraction) {
        if (t_listener != nullptr) {
            t_listener->OnProgress(fraction);
        }
    }

    // Sets the listener for one call and restores the one before it, also
    // when the scope is left by an exception.
    class ListenerScope {
      public:
        explicit ListenerScope(ProgressListener* listener)
            : m_previous(std::exchange(t_listener, listener)) {}
        ~ListenerScope() { t_listener = m_previous; }
        ListenerScope(const ListenerScope&) = delete;
        ListenerScope& operator=(const ListenerScope&) = delete;

      private:
        ProgressListener* m_previous;
    };

    static const TBNI_CHAR* Text(const std::u16string& s) {
        return reinterpret_cast<const TBNI_CHAR*>(s.c_str());
    }

    static std::set<fs::path> Entries(const fs::path& dir) {
        std::set<fs::path> entries;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            entries.insert(it->path());
        }
        return entries;
    }

    static std::string Utf8(const TBNI_CHAR* text) {
        std::u16string units;
        for (; text != nullptr && *text != 0; ++text) {
            units.push_back(static_cast<char16_t>(*text));
        }
        const std::u8string bytes = fs::path(units).u8string();
        return std::string(bytes.begin(), bytes.end());
    }
};

}  // namespace host

namespace {

// Prints each page and, when told to, cancels after a number of pages: a
// listener may call CancelConversionAsync, the conversion then delivers the
// pages written so far.
class PrintingListener : public host::ProgressListener {
  public:
    explicit PrintingListener(unsigned stopAfter) : m_stopAfter(stopAfter) {}
    void OnProgress(float fraction) override {
        ++m_pages;
        std::printf("page %u: %.1f%% of the report\n", m_pages, fraction * 100.0);
        if (m_stopAfter != 0 && m_pages == m_stopAfter) {
            CancelConversionAsync();
        }
    }
    unsigned Pages() const { return m_pages; }

  private:
    unsigned m_stopAfter;
    unsigned m_pages = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s REPORT OUTPUT_DIR [STOP_AFTER_PAGES]\n", argv[0]);
        return 64;
    }
    PrintingListener listener(argc == 4 ? static_cast<unsigned>(std::atoi(argv[3])) : 0);
    const auto result =
        host::Conversion::IntoDirectory(argv[1], u"Example", argv[2], &listener, 64 * 1024, 5);
    if (result.code != ConvertSuccess) {
        std::fprintf(stderr, "result %d: %s\n", result.code, result.error.c_str());
        return result.code;
    }
    std::printf("%u pages delivered into %s\n", listener.Pages(), result.delivered.c_str());
    return 0;
}
