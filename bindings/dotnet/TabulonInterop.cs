// P/Invoke declarations for TabulonInterop (TabulonInterop.dll on Windows,
// libTabulonInterop.so on Linux), right for x86 and x64 alike, and a small
// wrapper that turns results 1 and 2 into exceptions.
//
// The exports and the progress callback use the C calling convention
// (cdecl, which differs from the Windows API's stdcall on 32-bit x86).
// Strings are NUL-terminated UTF-16 on every platform (CharSet.Unicode,
// LPWStr), so names outside the Basic Multilingual Plane pass as surrogate
// pairs. The library copies every string during the call and keeps none.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;

namespace Tabulon
{
    /// <summary>Results of ConvertReport; no other value is returned.</summary>
    public enum ConvertResult
    {
        Success = 0,
        InputError = 1,
        OutputError = 2,
    }

    /// <summary>
    /// Receives the fraction of the report consumed, after every page, on the
    /// thread that called ConvertReport. It may call CancelConversionAsync.
    /// The host must keep the delegate object alive for the whole call (hold
    /// it in a variable and GC.KeepAlive it after the call): the library only
    /// has a function pointer, and a collected delegate crashes the process.
    /// </summary>
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    public delegate void ConversionProgressCallback(float fraction);

    public static class NativeMethods
    {
        public const string Library = "TabulonInterop";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Unicode,
                   ExactSpelling = true)]
        public static extern int ConvertReport(
            [MarshalAs(UnmanagedType.LPWStr)] string inputPath,
            [MarshalAs(UnmanagedType.LPWStr)] string reportName,
            [MarshalAs(UnmanagedType.LPWStr)] string outputPath,
            int maxPageBytes,
            int maxRowsPerPage,
            [MarshalAs(UnmanagedType.U1)] bool zipOutput,  // a one-byte C bool
            [MarshalAs(UnmanagedType.LPArray, ArraySubType = UnmanagedType.LPWStr)]
            string[] extraFiles,  // may be null when extraFileCount is 0
            uint extraFileCount,
            ConversionProgressCallback progress);  // may be null

        /// <summary>Safe from any thread; with no conversion running the request is lost.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int CancelConversionAsync();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int GetTBNIVersion();

        /// <summary>Why the calling thread's last ConvertReport failed: a
        /// NUL-terminated UTF-16 text owned by the library, valid until the
        /// thread's next ConvertReport (read it with Marshal.PtrToStringUni).
        /// Empty after a success.</summary>
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern IntPtr GetLastConversionError();
    }

    /// <summary>A conversion the library refused. Reason holds the library's
    /// own words for why (step, path and the system's reason), when it gave
    /// them.</summary>
    public class TabulonException : Exception
    {
        public TabulonException(ConvertResult result, string message, string reason = "")
            : base(string.IsNullOrEmpty(reason) ? message : message + ": " + reason)
        {
            Result = result;
            Reason = reason ?? "";
        }

        public ConvertResult Result { get; }
        public string Reason { get; }
    }

    /// <summary>Result 1: the report is not a readable matrix report. Nothing was written.</summary>
    public sealed class TabulonInputException : TabulonException
    {
        public TabulonInputException(string report, string reason = "")
            : base(ConvertResult.InputError, "not a readable matrix report: " + report, reason) { }
    }

    /// <summary>Result 2: nothing was delivered; the extra files are back where they were.</summary>
    public sealed class TabulonOutputException : TabulonException
    {
        public TabulonOutputException(string output, string reason = "")
            : base(ConvertResult.OutputError, "could not write the output: " + output, reason) { }
    }

    /// <summary>What a conversion delivered.</summary>
    public sealed class ConversionResult
    {
        public ConversionResult(int pages, bool cancelled, string path)
        {
            Pages = pages;
            Cancelled = cancelled;
            Path = path;
        }

        /// <summary>Pages written (calls of the progress callback).</summary>
        public int Pages { get; }
        /// <summary>A cancel reached this conversion while it ran: the result
        /// holds the pages written until then (which may be all of them).</summary>
        public bool Cancelled { get; }
        /// <summary>The delivered archive or directory; null when unknown.</summary>
        public string Path { get; }
    }

    public static class Converter
    {
        public const int DefaultMaxPageBytes = 1048576;
        public const int DefaultMaxRows = 1000;

        // The library runs one conversion at a time in a process; so does this
        // wrapper, so that a cancel is marked on the call it reached and a
        // call's view of the output directory is its own.
        static readonly object turn = new object();
        static readonly object stateLock = new object();
        static Call running;
        [ThreadStatic] static bool converting;

        sealed class Call
        {
            public volatile bool Cancelled;
        }

        public static int Version => NativeMethods.GetTBNIVersion();

        /// <summary>Asks the running conversion to stop cutting pages; it then
        /// delivers the pages written so far.</summary>
        public static void Cancel()
        {
            MarkCancelled();
            NativeMethods.CancelConversionAsync();
        }

        static void MarkCancelled()
        {
            lock (stateLock)
            {
                if (running != null)
                    running.Cancelled = true;
            }
        }

        /// <summary>The library's words for why this thread's last conversion
        /// failed; empty for a library without them.</summary>
        public static string LastError()
        {
            try
            {
                return Marshal.PtrToStringUni(NativeMethods.GetLastConversionError()) ?? "";
            }
            catch (EntryPointNotFoundException)
            {
                return "";
            }
        }

        /// <summary>
        /// Converts `report` into an archive at `output` (zip) or a directory
        /// moved into the existing directory `output`. `progress` runs after
        /// every page; an exception it throws cancels the conversion and is
        /// thrown again once the library has returned. Returns the number of
        /// pages written; throws TabulonInputException or TabulonOutputException.
        /// One conversion per process at a time: a second call waits.
        /// </summary>
        public static int Convert(string report, string name, string output, bool zip,
                                  int maxPageBytes = DefaultMaxPageBytes,
                                  int maxRows = DefaultMaxRows, string[] extras = null,
                                  Action<float> progress = null)
        {
            return Run(report, name, output, zip, maxPageBytes, maxRows, extras, progress,
                       CancellationToken.None).Pages;
        }

        /// <summary>
        /// Converts on a thread of its own, reporting the fraction done to
        /// `progress` after every page (on that thread; Progress&lt;float&gt;
        /// passes it on to where it was made). Cancelling the token cancels
        /// the conversion through CancelConversionAsync: the task then
        /// completes with the pages written so far and Cancelled set. A token
        /// cancelled before the start cancels the task instead, converting
        /// nothing. Faults with TabulonInputException or TabulonOutputException.
        /// </summary>
        public static Task<ConversionResult> ConvertAsync(
            string report, string name, string output, bool zip,
            int maxPageBytes = DefaultMaxPageBytes, int maxRows = DefaultMaxRows,
            string[] extras = null, IProgress<float> progress = null,
            CancellationToken cancellationToken = default(CancellationToken))
        {
            if (cancellationToken.IsCancellationRequested)
                return Task.FromCanceled<ConversionResult>(cancellationToken);
            Action<float> onProgress = progress == null ? (Action<float>)null : progress.Report;
            return Task.Factory.StartNew(
                () => Run(report, name, output, zip, maxPageBytes, maxRows, extras, onProgress,
                          cancellationToken),
                CancellationToken.None, TaskCreationOptions.LongRunning, TaskScheduler.Default);
        }

        static HashSet<string> Entries(string directory)
        {
            try
            {
                return new HashSet<string>(
                    Directory.EnumerateFileSystemEntries(directory).Select(System.IO.Path.GetFileName));
            }
            catch (Exception e) when (e is IOException || e is UnauthorizedAccessException)
            {
                return new HashSet<string>();
            }
        }

        static ConversionResult Run(string report, string name, string output, bool zip,
                                    int maxPageBytes, int maxRows, string[] extras,
                                    Action<float> progress, CancellationToken token)
        {
            if (converting)
            {
                // The library refuses it too; this wrapper's turn is taken.
                throw new TabulonOutputException(
                    output, "a conversion cannot start inside another one's progress callback");
            }
            var call = new Call();
            int pages = 0;
            Exception thrown = null;
            ConversionProgressCallback callback = fraction =>
            {
                pages++;
                if (call.Cancelled)
                {
                    // A cancel that came before the library had taken the
                    // conversion on found nothing to stop; passed on now.
                    NativeMethods.CancelConversionAsync();
                }
                if (progress == null || thrown != null)
                    return;
                try
                {
                    progress(fraction);
                }
                catch (Exception e)
                {
                    // An exception must not unwind through the library's frames.
                    thrown = e;
                    call.Cancelled = true;
                    NativeMethods.CancelConversionAsync();
                }
            };
            int rc;
            string reason = "";
            HashSet<string> before = null, after = null;
            lock (turn)
            {
                if (!zip)
                    before = Entries(output);
                lock (stateLock)
                    running = call;
                converting = true;
                try
                {
                    using (token.Register(() =>
                    {
                        MarkCancelled();
                        NativeMethods.CancelConversionAsync();
                    }))
                    {
                        rc = NativeMethods.ConvertReport(report, name, output, maxPageBytes, maxRows,
                                                         zip, extras, (uint)(extras?.Length ?? 0),
                                                         callback);
                        if (rc != 0)
                            reason = LastError();
                    }
                }
                finally
                {
                    converting = false;
                    lock (stateLock)
                        running = null;
                }
                if (!zip && rc == 0)
                    after = Entries(output);
            }
            GC.KeepAlive(callback);
            if (thrown != null)
                ExceptionDispatchInfo.Capture(thrown).Throw();  // as thrown, with its stack
            switch ((ConvertResult)rc)
            {
                case ConvertResult.Success:
                    break;
                case ConvertResult.InputError:
                    throw new TabulonInputException(report, reason);
                case ConvertResult.OutputError:
                    throw new TabulonOutputException(output, reason);
                default:
                    throw new TabulonException((ConvertResult)rc, "unexpected result " + rc);
            }
            string path = output;
            if (!zip)
            {
                // The delivered directory is the one entry the call added.
                var added = after.Where(e => !before.Contains(e) &&
                                             Directory.Exists(System.IO.Path.Combine(output, e)))
                                 .ToList();
                path = added.Count == 1 ? System.IO.Path.Combine(output, added[0]) : null;
            }
            return new ConversionResult(pages, call.Cancelled, path);
        }
    }
}
