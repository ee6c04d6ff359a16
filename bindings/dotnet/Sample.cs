// A console host over TabulonInterop.cs:
//
//   mono sample.exe REPORT OUTPUT [--zip] [--cancel-after-ms N] [--extra FILE]...
//
// Prints the progress, converts on a thread of its own (ConvertAsync), and
// cancels on Ctrl-C or after N milliseconds: the pages written until then
// are delivered. Exit status 0 done, 3 cancelled, 1 and 2 the library's
// results. A second Ctrl-C ends the process at once; what it leaves in the
// temporary directory is reclaimed by the next conversion there.
using System;
using System.Collections.Generic;
using System.IO;
using System.Threading;
using Tabulon;

static class Sample
{
    // Prints on the converting thread, in page order.
    sealed class ConsoleProgress : IProgress<float>
    {
        public void Report(float f) => Console.WriteLine("page: {0:0.0}% of the report", f * 100);
    }

    static int Main(string[] args)
    {
        var positional = new List<string>();
        var extras = new List<string>();
        bool zip = false;
        int cancelAfterMs = -1;
        for (int i = 0; i < args.Length; i++)
        {
            if (args[i] == "--zip")
                zip = true;
            else if (args[i] == "--cancel-after-ms" && i + 1 < args.Length)
                cancelAfterMs = int.Parse(args[++i]);
            else if (args[i] == "--extra" && i + 1 < args.Length)
                extras.Add(args[++i]);
            else
                positional.Add(args[i]);
        }
        if (positional.Count != 2)
        {
            Console.Error.WriteLine(
                "usage: sample.exe REPORT OUTPUT [--zip] [--cancel-after-ms N] [--extra FILE]...");
            return 64;
        }
        string report = positional[0], output = positional[1];
        Console.WriteLine("interface version {0}", Converter.Version);

        var cancel = new CancellationTokenSource();
        int interrupts = 0;
        Console.CancelKeyPress += (sender, e) =>
        {
            // The first Ctrl-C cancels and keeps the process; a second one
            // ends it.
            if (Interlocked.Increment(ref interrupts) == 1)
            {
                e.Cancel = true;
                Console.Error.WriteLine("sample: interrupted; delivering the pages written so far");
                cancel.Cancel();
            }
        };
        if (cancelAfterMs >= 0)
            cancel.CancelAfter(cancelAfterMs);
        try
        {
            ConversionResult result = Converter.ConvertAsync(
                report, Path.GetFileNameWithoutExtension(report), output, zip,
                maxPageBytes: 64 * 1024, extras: extras.ToArray(), progress: new ConsoleProgress(),
                cancellationToken: cancel.Token).Result;
            Console.WriteLine("{0} {1} page{2} into {3}", result.Cancelled ? "cancelled: delivered" : "delivered",
                              result.Pages, result.Pages == 1 ? "" : "s", result.Path ?? output);
            return result.Cancelled ? 3 : 0;
        }
        catch (AggregateException e) when (e.InnerException is TabulonException)
        {
            var failure = (TabulonException)e.InnerException;
            Console.Error.WriteLine("sample: " + failure.Message);
            return (int)failure.Result;
        }
        catch (AggregateException e) when (e.InnerException is OperationCanceledException)
        {
            Console.Error.WriteLine("sample: cancelled before the conversion began");
            return 3;
        }
    }
}
