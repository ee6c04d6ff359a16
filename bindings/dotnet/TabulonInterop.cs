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
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;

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
    }

    /// <summary>A conversion the library refused.</summary>
    public class TabulonException : Exception
    {
        public TabulonException(ConvertResult result, string message) : base(message)
        {
            Result = result;
        }

        public ConvertResult Result { get; }
    }

    /// <summary>Result 1: the report is not a readable matrix report. Nothing was written.</summary>
    public sealed class TabulonInputException : TabulonException
    {
        public TabulonInputException(string report)
            : base(ConvertResult.InputError, "not a readable matrix report: " + report) { }
    }

    /// <summary>Result 2: nothing was delivered; the extra files are back where they were.</summary>
    public sealed class TabulonOutputException : TabulonException
    {
        public TabulonOutputException(string output)
            : base(ConvertResult.OutputError, "could not write the output: " + output) { }
    }

    public static class Converter
    {
        public const int DefaultMaxPageBytes = 1048576;
        public const int DefaultMaxRows = 1000;

        public static int Version => NativeMethods.GetTBNIVersion();

        /// <summary>Asks the running conversion to stop cutting pages; it then
        /// delivers the pages written so far.</summary>
        public static void Cancel() => NativeMethods.CancelConversionAsync();

        /// <summary>
        /// Converts `report` into an archive at `output` (zip) or a directory
        /// moved into the existing directory `output`. `progress` runs after
        /// every page; an exception it throws cancels the conversion and is
        /// thrown again once the library has returned. Returns the number of
        /// pages written; throws TabulonInputException or TabulonOutputException.
        /// One conversion per process at a time.
        /// </summary>
        public static int Convert(string report, string name, string output, bool zip,
                                  int maxPageBytes = DefaultMaxPageBytes,
                                  int maxRows = DefaultMaxRows, string[] extras = null,
                                  Action<float> progress = null)
        {
            int pages = 0;
            Exception thrown = null;
            ConversionProgressCallback callback = fraction =>
            {
                pages++;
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
                    NativeMethods.CancelConversionAsync();
                }
            };
            int rc = NativeMethods.ConvertReport(report, name, output, maxPageBytes, maxRows, zip,
                                                 extras, (uint)(extras?.Length ?? 0), callback);
            GC.KeepAlive(callback);
            if (thrown != null)
                ExceptionDispatchInfo.Capture(thrown).Throw();  // as thrown, with its stack
            switch ((ConvertResult)rc)
            {
                case ConvertResult.Success:
                    return pages;
                case ConvertResult.InputError:
                    throw new TabulonInputException(report);
                case ConvertResult.OutputError:
                    throw new TabulonOutputException(output);
                default:
                    throw new TabulonException((ConvertResult)rc, "unexpected result " + rc);
            }
        }
    }
}
