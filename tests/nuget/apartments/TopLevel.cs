// Top-level statements, the entry point of `dotnet new console`.
using System;

Console.WriteLine(Apartments.GetVolume());
