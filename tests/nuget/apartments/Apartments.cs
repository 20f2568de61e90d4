// Gets the volume through the package's DLL on a kind of thread, and tells
// in one line the thread's apartment before the call, as the runtime reports
// it and as COM does, what the call answered and the level it left, and the
// apartment after the call. Main.cs, TopLevel.cs and AsyncMain.cs are its
// entry points, each of a program of its own: the kind of entry point decides
// the apartment of the thread that runs it.
using System;
using System.Runtime.InteropServices;
using System.Runtime.Versioning;
using System.Threading;

[assembly: SupportedOSPlatform("windows")]

public static class Apartments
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

    public static string GetVolume()
    {
        string before = Apartment();
        float level = -1f;  // what a get that fails leaves
        int answer = VistaSoundVolume(0, ref level);
        return $"before {before}, answer {answer}, level {level}, after {Apartment()}";
    }

    public static string OnThread(ApartmentState? state)
    {
        string line = "";
        var thread = new Thread(() => line = GetVolume());
        if (state is ApartmentState wanted)
            thread.SetApartmentState(wanted);
        thread.Start();
        thread.Join();
        return line;
    }
}
