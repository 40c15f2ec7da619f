# Test fixtures shared by the window script's tests: a loopback HTTP server
# and a catalog site built from examples/catalog (a runtime, the framework and
# the mods "alpha" and "beta", each a tiny package with its SHA-256).

$script:ExampleCatalogDir = Join-Path $script:RepoRoot 'examples/catalog'

# Starts a Python server that prints "port N" once it listens on
# 127.0.0.1. Returns an object with Url (no trailing slash) and Process.
function Start-TestPythonServer([string]$Code, [string[]]$Arguments = @()) {
    $info = New-Object System.Diagnostics.ProcessStartInfo
    $info.FileName = 'python3'
    foreach ($a in @('-u', '-c', $Code) + $Arguments) { $info.ArgumentList.Add($a) }
    $info.UseShellExecute = $false
    $info.RedirectStandardOutput = $true
    $process = [System.Diagnostics.Process]::Start($info)
    $line = $process.StandardOutput.ReadLine()
    if ($null -eq $line -or $line -notmatch 'port (\d+)') {
        $process.Kill()
        throw "test server did not start: $line"
    }
    [pscustomobject]@{ Url = "http://127.0.0.1:$($Matches[1])"; Process = $process }
}

# Serves a folder on 127.0.0.1 at a free port. Returns an object with Url
# (no trailing slash), Process and Root; stop it with Stop-TestHttpServer.
function Start-TestHttpServer([string]$Root) {
    # http.server logs every request to standard error; a quiet handler keeps
    # the test output readable.
    $code = 'import functools, http.server, sys' + "`n" +
        'class Quiet(http.server.SimpleHTTPRequestHandler):' + "`n" +
        '    def log_message(self, *args): pass' + "`n" +
        'handler = functools.partial(Quiet, directory=sys.argv[1])' + "`n" +
        'server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)' + "`n" +
        'print("port %d" % server.server_address[1], flush=True)' + "`n" +
        'server.serve_forever()'
    $server = Start-TestPythonServer $code @($Root)
    $server | Add-Member -NotePropertyName Root -NotePropertyValue $Root
    $server
}

function Stop-TestHttpServer($Server) {
    if ($null -ne $Server -and -not $Server.Process.HasExited) {
        $Server.Process.Kill()
        $Server.Process.WaitForExit()
    }
}

# Copies the example catalog into $Dir/site with every download URL pointing
# at $BaseUrl/files/<file name>, and the packages into $Dir/site/files.
# Returns the path of the written catalog.json.
function New-TestCatalogSite([string]$Dir, [string]$BaseUrl) {
    $site = Join-Path $Dir 'site'
    $files = Join-Path $site 'files'
    New-Item -ItemType Directory -Force -Path $files | Out-Null
    Get-ChildItem -LiteralPath (Join-Path $script:ExampleCatalogDir 'cache') -Recurse -File |
        ForEach-Object { Copy-Item -LiteralPath $_.FullName -Destination (Join-Path $files $_.Name) }
    $text = [System.IO.File]::ReadAllText((Join-Path $script:ExampleCatalogDir 'catalog.json'))
    $text = $text.Replace('https://example.invalid/files/', "$BaseUrl/files/")
    $catalog = Join-Path $site 'catalog.json'
    [System.IO.File]::WriteAllText($catalog, $text)
    $catalog
}

# A fake game install root: the folder layout and the game executable.
function New-TestGameRoot([string]$Dir) {
    $win64 = Join-Path $Dir 'Quendrix/Binaries/Win64'
    New-Item -ItemType Directory -Force -Path $win64 | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $win64 'Quendrix-Win64-Shipping.exe'), 'exe')
    $Dir
}
