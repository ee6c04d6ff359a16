// A console host over TabulonInterop.cs:
//
//   mono sample.exe REPORT OUTPUT [--zip] [--cancel-after-ms N] [--extra FILE]...
//
// Prints the progress, cancels from a second thread when asked, and says
// how many pages were delivered.
using System;
using System.Collections.Generic;
using System.IO;
using System.Threading;
using Tabulon;

static class Sample
{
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

        Thread canceller = null;
        if (cancelAfterMs >= 0)
        {
            canceller = new Thread(() =>
            {
                Thread.Sleep(cancelAfterMs);
                Converter.Cancel();
            });
            canceller.Start();
        }
        try
        {
            int pages = Converter.Convert(
                report, Path.GetFileNameWithoutExtension(report), output, zip,
                maxPageBytes: 64 * 1024, extras: extras.ToArray(),
                progress: f => Console.WriteLine("page: {0:0.0}% of the report", f * 100));
            Console.WriteLine("delivered {0} page{1} into {2}", pages, pages == 1 ? "" : "s", output);
            return 0;
        }
        catch (TabulonException e)
        {
            Console.Error.WriteLine("sample: " + e.Message);
            return (int)e.Result;
        }
        finally
        {
            canceller?.Join();
        }
    }
}
