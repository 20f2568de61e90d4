// Gets the volume through the package's DLL on the kind of thread that
// APARTMENT_CASE names, and prints one line: the thread's apartment before the
// call, as the runtime reports it and as COM does, what the call answered and
// the level it left, and the apartment after the call.
//   main        Main, which has no [STAThread]
//   thread      a new Thread whose apartment was not set
//   sta-thread  a Thread given SetApartmentState(ApartmentState.STA)
//   mta-thread  a Thread given SetApartmentState(ApartmentState.MTA)
//   task-run    a thread-pool thread, through Task.Run
using System;
using System.Runtime.InteropServices;
using System.Runtime.Versioning;
using System.Threading;
using System.Threading.Tasks;

[SupportedOSPlatform("windows")]
static class Apartments
{
    [DllImport("quorbelmitrane", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
    static extern int VistaSoundVolume(int bSet, ref float pfLevel);

    [DllImport("ole32", ExactSpelling = true)]
    static extern int CoGetApartmentType(out int type, out int qualifier);

    // APTTYPE and APTTYPEQUALIFIER, as objidl.h numbers them.
    static readonly string[] Types = { "STA", "MTA", "NA", "MAINSTA" };
    static readonly string[] Qualifiers = {
        "", " (implicit MTA)", " (NA on MTA)", " (NA on STA)", " (NA on implicit MTA)",
        " (NA on MAINSTA)", " (application STA)" };

    static string Apartment()
    {
        int status = CoGetApartmentType(out int type, out int qualifier);
        string com = status != 0 ? $"none (0x{status:x8})"
                   : (uint)type < Types.Length && (uint)qualifier < Qualifiers.Length
                       ? Types[type] + Qualifiers[qualifier] : $"{type}/{qualifier}";
        return $"{Thread.CurrentThread.GetApartmentState()} (COM {com})";
    }

    static string GetVolume()
    {
        string before = Apartment();
        float level = -1f;  // what a get that fails leaves
        int answer = VistaSoundVolume(0, ref level);
        return $"before {before}, answer {answer}, level {level}, after {Apartment()}";
    }

    static string OnThread(ApartmentState? state)
    {
        string line = "";
        var thread = new Thread(() => line = GetVolume());
        if (state is ApartmentState wanted)
            thread.SetApartmentState(wanted);
        thread.Start();
        thread.Join();
        return line;
    }

    static int Main()
    {
        string? line = Environment.GetEnvironmentVariable("APARTMENT_CASE") switch
        {
            "main" => GetVolume(),
            "thread" => OnThread(null),
            "sta-thread" => OnThread(ApartmentState.STA),
            "mta-thread" => OnThread(ApartmentState.MTA),
            "task-run" => Task.Run(GetVolume).Result,
            _ => null,
        };
        if (line is null)
        {
            Console.Error.WriteLine("APARTMENT_CASE: main, thread, sta-thread, mta-thread or task-run");
            return 2;
        }
        Console.WriteLine(line);
        return 0;
    }
}
