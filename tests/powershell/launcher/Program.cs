// Runs pwsh.dll from pwsh/ beside this program, with this program's
// arguments, in this process: the assemblies and native libraries that it
// needs come from its own folder (its pwsh.deps.json), and its exit status is
// this program's.
using System;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Runtime.Loader;

string pwsh = Path.Combine(AppContext.BaseDirectory, "pwsh", "pwsh.dll");
var resolver = new AssemblyDependencyResolver(pwsh);
AssemblyLoadContext.Default.Resolving += (context, name) =>
    resolver.ResolveAssemblyToPath(name) is string path ? context.LoadFromAssemblyPath(path) : null;
AssemblyLoadContext.Default.ResolvingUnmanagedDll += (assembly, name) =>
    resolver.ResolveUnmanagedDllToPath(name) is string path ? NativeLibrary.Load(path) : IntPtr.Zero;
MethodInfo entry = AssemblyLoadContext.Default.LoadFromAssemblyPath(pwsh).EntryPoint
    ?? throw new InvalidOperationException($"{pwsh} has no entry point");
return entry.Invoke(null, new object[] { args }) is int status ? status : 0;
