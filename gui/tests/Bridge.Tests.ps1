# The command bridge: command lines, the synchronous runner against the real
# executable, error texts from real reports, the install diagnostics, the
# download plan, and the download dialog's line handling fed with real
# download-catalog-url output from a loopback server.
. (Join-Path $PSScriptRoot 'TestHelpers.ps1')
. (Join-Path $PSScriptRoot 'Fixtures.ps1')
. (Get-WindowScriptDefinitions)

$script:Exe = Get-TestManagerExe

# The classic Windows rule for splitting a command line into arguments (the
# one the C runtime and CommandLineToArgvW apply to a program's arguments).
function Split-WindowsCommandLine([string]$Line) {
    $arguments = New-Object System.Collections.Generic.List[string]
    $i = 0
    while ($true) {
        while ($i -lt $Line.Length -and ($Line[$i] -eq ' ' -or $Line[$i] -eq "`t")) { $i++ }
        if ($i -ge $Line.Length) { break }
        $current = New-Object System.Text.StringBuilder
        $quoted = $false
        while ($i -lt $Line.Length) {
            $c = $Line[$i]
            if (-not $quoted -and ($c -eq ' ' -or $c -eq "`t")) { break }
            if ($c -eq '\') {
                $run = 0
                while ($i -lt $Line.Length -and $Line[$i] -eq '\') { $run++; $i++ }
                if ($i -lt $Line.Length -and $Line[$i] -eq '"') {
                    [void]$current.Append([char]92, [int][Math]::Floor($run / 2))
                    if ($run % 2 -eq 1) { [void]$current.Append('"'); $i++ }
                } else {
                    [void]$current.Append([char]92, $run)
                }
                continue
            }
            if ($c -eq '"') { $quoted = -not $quoted; $i++; continue }
            [void]$current.Append($c)
            $i++
        }
        $arguments.Add($current.ToString())
    }
    , $arguments.ToArray()
}

function New-TestScript([string]$Path, [string]$Text) {
    [System.IO.File]::WriteAllText($Path, "#!/bin/sh`n" + $Text + "`n")
    & chmod +x $Path
    $Path
}

Test 'Join-CommandArguments quotes as the Windows rule reads it back: spaces, quotes, trailing backslashes, empty arguments' {
    $cases = @(
        @{ Arguments = @('plain', 'two words', 'say "hi"'); Line = 'plain "two words" "say \"hi\""' },
        @{ Arguments = @('install-catalog-url', 'D:\My Cache\', 'alpha'); Line = 'install-catalog-url "D:\My Cache\\" alpha' },
        @{ Arguments = @('set-mod-config', 'C:\G', 'Mod', 'mode', ''); Line = 'set-mod-config C:\G Mod mode ""' },
        @{ Arguments = @('C:\Program Files\x', 'a\b', 'a\\b'); Line = '"C:\Program Files\x" a\b a\\b' },
        @{ Arguments = @('a\"b', 'tab	in', "line`nbreak"); Line = "`"a\\\`"b`" `"tab	in`" `"line`nbreak`"" },
        @{ Arguments = @('\\server\share\dir with space\\'); Line = '"\\server\share\dir with space\\\\"' }
    )
    foreach ($case in $cases) {
        $line = Join-CommandArguments $case.Arguments
        Assert-Equal $case.Line $line "line of $(Format-TestValue $case.Arguments)"
        Assert-Equal $case.Arguments (Split-WindowsCommandLine $line) "read back from $line"
    }
    # The same text as one argument string of a real child: .NET splits it
    # by the Windows rule on every platform.
    $echo = New-Object System.Diagnostics.ProcessStartInfo
    $echo.FileName = 'python3'
    $arguments = @('-c', 'import json, sys; print(json.dumps(sys.argv[1:]))', '', 'D:\My Cache\', 'x"y\', 'a\\"b', "Ren$([char]0xE9)e [SSD]", 'last')
    $echo.Arguments = Join-CommandArguments $arguments
    $echo.UseShellExecute = $false
    $echo.RedirectStandardOutput = $true
    $echo.StandardOutputEncoding = New-Object System.Text.UTF8Encoding $false
    $child = [System.Diagnostics.Process]::Start($echo)
    $printed = $child.StandardOutput.ReadToEnd()
    $child.WaitForExit()
    Assert-Equal ($arguments | Select-Object -Skip 2) @($printed | ConvertFrom-Json) 'arguments as the child saw them'
}

Test 'Invoke-ManagerJson returns the parsed result, passes empty and non-ASCII arguments, and fails with the converted report' {
    Reset-WindowScriptState
    $script:ManagerExe = $script:Exe
    $dir = Join-Path (New-TestDirectory) "Caf$([char]0xE9) [x] y"
    [void][System.IO.Directory]::CreateDirectory($dir)
    Copy-Item -LiteralPath (Join-Path $script:RepoRoot 'examples/catalog/catalog.json') -Destination (Join-Path $dir 'catalog.json')
    $catalog = Invoke-ManagerJson @('catalog', (Join-Path $dir 'catalog.json'))
    Assert-Equal 'vqmods.catalog.v1' $catalog.schema
    Assert-Equal @('alpha', 'beta') @($catalog.mods | ForEach-Object { $_.id })

    # An empty mod folder is an argument of its own: not "missing".
    $root = New-TestGameRoot (New-TestDirectory)
    $message = Assert-Throws { Invoke-ManagerJson @('enable', $root, '') }
    Assert-True ($message -notmatch 'missing mod folder argument') "the empty argument was dropped: $message"
    Assert-Equal 'invalid-argument: missing mod folder argument' ((Assert-Throws { Invoke-ManagerJson @('enable', $root) }) -split "`r`n")[0]

    $missing = Join-Path $dir 'missing.json'
    $message = Assert-Throws { Invoke-ManagerJson @('catalog', $missing) }
    $lines = $message -split "`r`n"
    Assert-True ($lines[0].StartsWith('missing-path: ')) $lines[0]
    Assert-Equal "Path: $missing" $lines[-1]
    Assert-True ($message.Contains("`r`n`r`nHint: ")) 'no hint group'
}

# With -Unparsed the same run gives the output text as it was read, line
# ends and all, and fails the same way; only the parse is left to the caller.
Test 'Invoke-ManagerJson: exit codes, blank and plain standard error, text around the report, and chatty children' {
    Reset-WindowScriptState
    $dir = New-TestDirectory
    $report = '{"code": "x-code", "message": "it broke", "hint": "h", "rollback": ""}'
    $cases = @(
        @{ Name = 'blank stderr'; Body = 'exit 3'; Message = 'vqmodmanager.exe exited with code 3.' },
        @{ Name = 'plain text, 101'; Body = 'printf "internal fault:\nboom\n" >&2; exit 101'; Message = "internal fault:`r`nboom" },
        @{ Name = 'lines around the report'; Body = "echo 'warning before json' >&2; echo '$report' >&2; echo 'after' >&2; exit 1"; Message = "x-code: it broke`r`n`r`nHint: h" },
        @{ Name = 'stderr on success'; Body = "echo 'a warning' >&2; echo '{`"ok`": true}'"; Result = $true; Text = "{`"ok`": true}`n" },
        @{ Name = 'CR LF and LF lines'; Body = 'printf "{\r\n  \"ok\":\n true\r\n}\r\n"'; Result = $true; Text = "{`r`n  `"ok`":`n true`r`n}`r`n" },
        @{ Name = 'empty success'; Body = 'exit 0'; Result = $null; Text = '' },
        @{ Name = 'not JSON'; Body = 'echo "not json"'; Fails = $true; Text = "not json`n" },
        # Far more than a pipe holds on both streams: neither may stall the child.
        @{ Name = 'large output'; Body = 'i=0; while [ $i -lt 3000 ]; do echo "warning line $i with some padding to fill the pipe" >&2; i=$((i+1)); done; printf "{\"ok\": true}"'; Result = $true; Text = '{"ok": true}' }
    )
    foreach ($case in $cases) {
        $script:ManagerExe = New-TestScript (Join-Path $dir ("child-" + [guid]::NewGuid().ToString('N'))) $case.Body
        if ($case.ContainsKey('Message')) {
            Assert-Throws { Invoke-ManagerJson @('catalog-url', 'x') } -Message $case.Message | Out-Null
            Assert-Throws { Invoke-ManagerJson @('catalog-url', 'x') -Unparsed } -Message $case.Message | Out-Null
            continue
        }
        if ($case.ContainsKey('Fails')) {
            Assert-Throws { Invoke-ManagerJson @('catalog-url', 'x') } | Out-Null
        } else {
            $result = Invoke-ManagerJson @('catalog-url', 'x')
            if ($null -eq $case.Result) { Assert-Equal $null $result $case.Name }
            else { Assert-Equal $true $result.ok $case.Name }
        }
        Assert-Equal $case.Text (Invoke-ManagerJson @('catalog-url', 'x') -Unparsed) "$($case.Name) unparsed:"
    }
    $script:ManagerExe = Join-Path $dir 'nope.exe'
    Assert-Throws { Invoke-ManagerJson @('catalog-url', 'x') } -Message "Manager executable is missing: $($script:ManagerExe)" | Out-Null
}

Test 'Convert-ManagerErrorText on texts that are no complete report gives them back with CR LF line ends' {
    foreach ($case in @(
            @('', ''), @("  `n ", ''),
            @("plain`nfailure`n", "plain`r`nfailure"),
            @('{"code": "c", "message": "m", "rollback": "r"}', '{"code": "c", "message": "m", "rollback": "r"}'),
            @("warning`n{ not json }", "warning`r`n{ not json }"))) {
        Assert-Equal $case[1] (Convert-ManagerErrorText $case[0]) "text $(Format-TestValue $case[0])"
    }
}

# The served example catalog, its site folder and a cache; one server for the file.
$script:SiteDir = New-TestDirectory
$script:Server = Start-TestHttpServer -Root (Join-Path $script:SiteDir 'site')
$script:SiteCatalog = New-TestCatalogSite -Dir $script:SiteDir -BaseUrl $script:Server.Url
$script:CatalogUrl = "$($script:Server.Url)/catalog.json"
$script:ServedCatalogUrl = $script:CatalogUrl

# Runs download-catalog-url through the dialog's own start and ticks until it
# ends, as the dialog's timer does. Returns the state and the outcome.
function Invoke-TestDownload([string]$Cache, [string[]]$Ids, [string]$CatalogUrl = $script:ServedCatalogUrl) {
    $script:ManagerExe = $script:Exe
    $state = New-DownloadProgressState ([System.IO.Path]::GetTempFileName()) ([System.IO.Path]::GetTempFileName())
    Start-CatalogDownloadProcess (@('download-catalog-url', $CatalogUrl, $Cache) + @($Ids)) $state
    $outcome = $null
    $deadline = [DateTime]::UtcNow.AddSeconds(120)
    while ($null -eq $outcome) {
        if ([DateTime]::UtcNow -gt $deadline) { throw 'download did not end' }
        Start-Sleep -Milliseconds 150
        $outcome = Invoke-DownloadProgressTick $state
    }
    Close-DownloadOutput $state
    [pscustomobject]@{ State = $state; Outcome = $outcome; Lines = @([System.IO.File]::ReadAllLines($state.OutputPath)) }
}

function Get-ServedFile([string]$Name) { Join-Path $script:SiteDir "site/files/$Name" }

Test 'the download dialog follows a real download to the end: counters, bar, log lines and the success rule' {
    Reset-WindowScriptState
    Use-LogCapture
    $cache = Join-Path (New-TestDirectory) 'cache'
    $run = Invoke-TestDownload $cache @('alpha')
    Assert-Equal 'succeeded' $run.Outcome "outcome (error: $($run.State.LastError))"
    Assert-True $run.State.Completed 'completed not seen'
    Assert-Equal 4 $run.State.ArtifactCount
    Assert-Equal 1000 $run.State.BarValue
    Assert-Equal @('Downloads complete', 'Installing from verified cache...', '') @($run.State.Title, $run.State.Detail, $run.State.Speed)
    Assert-Equal $run.Lines.Count $run.State.ReadLines 'lines consumed'
    $downloaded = @($script:CapturedLog | Where-Object { $_.StartsWith('Downloaded to cache: ') })
    Assert-Equal @('Downloaded to cache: ue4ss UE4SS_v3.0.1.zip', 'Downloaded to cache: velquarra.framework framework-0.4.2.zip',
        'Downloaded to cache: beta beta-2.0.0.zip', 'Downloaded to cache: alpha alpha-1.2.0.zip') $downloaded
    Assert-Equal 4 @($script:CapturedLog | Where-Object { $_.StartsWith('Downloading: ') }).Count
    Assert-Equal 0 @($script:CapturedLog | Where-Object { $_.StartsWith('Download output: ') }).Count 'lines not understood'

    # The same lines one at a time: the bar after each event.
    $state = New-DownloadProgressState '' ''
    $bars = New-Object System.Collections.Generic.List[string]
    foreach ($line in $run.Lines) {
        $event = $line | ConvertFrom-Json
        Set-DownloadProgressEvent $state $event
        if ($event.event -in @('planned', 'artifactCompleted', 'completed')) { $bars.Add("$($event.event) $($state.BarValue)") }
        if ($event.event -eq 'progress') {
            $expected = [Math]::Round((($event.index - 1) + $event.downloadedBytes / $event.totalBytes) / 4 * 1000, [MidpointRounding]::AwayFromZero)
            Assert-Equal ([int]$expected) $state.BarValue "progress of $($event.id)"
            Assert-True ($state.Speed -match ' / .* at .*/s$') $state.Speed
        }
    }
    Assert-Equal @('planned 0', 'artifactCompleted 250', 'artifactCompleted 500', 'artifactCompleted 750', 'artifactCompleted 1000', 'completed 1000') @($bars)

    # A second run finds everything cached.
    Use-LogCapture
    $again = Invoke-TestDownload $cache @('alpha')
    Assert-Equal 'succeeded' $again.Outcome
    Assert-Equal @('Reusing cached download: ue4ss UE4SS_v3.0.1.zip', 'Reusing cached download: velquarra.framework framework-0.4.2.zip',
        'Reusing cached download: beta beta-2.0.0.zip', 'Reusing cached download: alpha alpha-1.2.0.zip') @($script:CapturedLog)
    Assert-Equal 'Already downloaded.' ((New-DownloadProgressState '' '') | ForEach-Object { Set-DownloadProgressEvent $_ ($again.Lines[1] | ConvertFrom-Json); $_.Speed })
}

Test 'a failed real download fails with the converted report: a hash mismatch and a missing package' {
    Reset-WindowScriptState
    Use-LogCapture
    $package = Get-ServedFile 'beta-2.0.0.zip'
    $original = [System.IO.File]::ReadAllBytes($package)
    try {
        [System.IO.File]::WriteAllBytes($package, [byte[]]($original + [byte]0))
        $cache = Join-Path (New-TestDirectory) 'cache'
        $run = Invoke-TestDownload $cache @('beta')
        Assert-Equal 'failed' $run.Outcome
        Assert-True (-not $run.State.Completed) 'completed after a failure'
        $report = $run.State.LastError | ConvertFrom-Json
        Assert-Equal 'hash-mismatch' $report.code
        $partial = $report.path
        Assert-True ($partial.EndsWith('beta-2.0.0.part')) $partial
        $expected = "hash-mismatch: $($report.message)`r`n`r`nHint: $($report.hint)`r`n`r`nRollback: $($report.rollback)`r`n`r`nPath: $partial`r`n`r`nExpected SHA256: $($report.expectedSha256)`r`nActual SHA256: $($report.actualSha256)"
        Assert-Equal $expected (Convert-ManagerErrorText $run.State.LastError)
        Assert-Equal $expected (Convert-ManagerErrorText ("warning before json`n" + $run.State.LastError + "`ntrailing line")) 'text around the report'
    } finally {
        [System.IO.File]::WriteAllBytes($package, $original)
    }

    [System.IO.File]::Move($package, "$package.away")
    try {
        $run = Invoke-TestDownload (Join-Path (New-TestDirectory) 'cache') @('beta')
        Assert-Equal 'failed' $run.Outcome
        $text = Convert-ManagerErrorText $run.State.LastError
        $lines = $text -split "`r`n"
        Assert-True ($lines[0].StartsWith('download-failed: ')) $lines[0]
        Assert-True ($lines -contains "URL: $($script:Server.Url)/files/beta-2.0.0.zip") $text
    } finally {
        [System.IO.File]::Move("$package.away", $package)
    }
}

# The executable quotes what it was given or read: a mod id with a line
# break would start a forged line in the error report.
Test 'error texts and diagnostic lines keep each quoted value on its own line' {
    Reset-WindowScriptState
    $script:ManagerExe = $script:Exe
    $forged = "evil`r`n[2026-01-01 00:00:00] forged$([char]0x202E)"
    $shown = "evil [2026-01-01 00:00:00] forged$([char]0xFFFD)"
    $message = Assert-Throws { Invoke-ManagerJson @('download-plan-url', $script:ServedCatalogUrl, (Join-Path (New-TestDirectory) 'cache'), $forged) }
    $lines = @($message -split "`r`n")
    Assert-Equal "invalid-manifest: invalid manifest id: $shown" $lines[0]
    Assert-Equal @('', 'Hint: ', '', 'Rollback: ') @($lines[1], $lines[2].Substring(0, 6), $lines[3], $lines[4].Substring(0, 10)) "shape: $message"
    Assert-Equal 5 $lines.Count "lines: $message"

    $report = [pscustomobject]@{ code = 'download-failed'; message = "m`n1"; hint = "h`r2"; rollback = "r$([char]0)3"; url = "http://x/a`r`nURL: http://y"
        cause = [pscustomobject]@{ code = 'c'; message = "cm`n4"; path = "p`n5" } } | ConvertTo-Json
    Assert-Equal (@('download-failed: m 1', '', 'Hint: h 2', '', "Rollback: r$([char]0xFFFD)3", '', 'URL: http://x/a URL: http://y', '',
            'Cause: c: cm 4', 'Cause path: p 5') -join "`r`n") (Convert-ManagerErrorText $report)
    Assert-Equal "line one`r`nline$([char]0xFFFD) two, a b" (Convert-ManagerErrorText "line one`nline$([char]0x1B) two, a`rb")

    $diagnostics = New-Object System.Collections.Generic.List[string]
    Add-DiagnosticLine $diagnostics ("selected mod $forged") $false 'not present in catalog'
    Assert-Equal @("selected mod $($shown): fail - not present in catalog") @($diagnostics)
}

Test 'Convert-ManagerErrorText shows a real cause with its hint and path, not its rollback' {
    Reset-WindowScriptState
    $script:ManagerExe = $script:Exe
    $root = New-TestGameRoot (New-TestDirectory)
    # A file where the runtime install wants the Mods folder: the install
    # fails after its first copies and is rolled back.
    [System.IO.File]::WriteAllText((Join-Path $root 'Quendrix/Binaries/Win64/Mods'), 'x')
    $catalog = Get-Content -LiteralPath (Join-Path $script:RepoRoot 'examples/catalog/catalog.json') -Raw | ConvertFrom-Json
    $profile = Join-Path (New-TestDirectory) 'profile.json'
    [System.IO.File]::WriteAllText($profile, ($catalog.runtime | ConvertTo-Json -Depth 20))
    $zip = @(Get-ChildItem -LiteralPath (Join-Path $script:RepoRoot 'examples/catalog/cache/runtime') -Recurse -File)[0].FullName
    $message = Assert-Throws { Invoke-ManagerJson @('install-runtime', $root, $profile, $zip) }
    $lines = $message -split "`r`n"
    Assert-True ($lines[0].StartsWith('install-rolled-back: runtime install failed')) $lines[0]
    $causeAt = [Array]::FindIndex($lines, [Predicate[string]] { param($l) $l.StartsWith('Cause: ') })
    Assert-True ($causeAt -gt 0) $message
    Assert-Equal '' $lines[$causeAt - 1] 'no empty line before the cause'
    Assert-True ($lines[$causeAt].StartsWith('Cause: io-error: ')) $lines[$causeAt]
    Assert-True ($lines[$causeAt + 1].StartsWith('Cause hint: ')) $lines[$causeAt + 1]
    Assert-Equal "Cause path: $(Join-Path $root 'Quendrix/Binaries/Win64/Mods')" $lines[$causeAt + 2]
    Assert-Equal ($causeAt + 3) $lines.Count 'lines after the cause'
    Assert-True (-not ($message -match 'If the failure happened before staging')) "the cause's rollback is shown"
}

Test 'download events: the bar, marquee, speed texts and counters of the event table' {
    Use-LogCapture
    $state = New-DownloadProgressState '' ''
    $steps = @(
        @{ Line = '{"event":"planned","artifactCount":3}'; Bar = 0; Marquee = $false; Title = 'Checking download cache...'; Detail = '3 artifact(s) required.' },
        @{ Line = '{"event":"cacheHit","index":1,"artifactCount":3,"id":"a","fileName":"a.zip"}'; Bar = 333; Title = 'Using cached download'; Detail = 'a a.zip'; Speed = 'Already downloaded.' },
        @{ Line = '{"event":"started","index":2,"artifactCount":3,"id":"b","fileName":"b.zip","totalBytes":2048,"downloadedBytes":0}'; Bar = 333; Title = 'Downloading b.zip'; Detail = 'b (2 of 3)'; Speed = 'Starting...' },
        @{ Line = '{"event":"progress","index":2,"artifactCount":3,"id":"b","fileName":"b.zip","downloadedBytes":1024,"totalBytes":2048,"bytesPerSecond":512}'; Bar = 500; Marquee = $false; Speed = '1.0 KB / 2.0 KB at 512 B/s' },
        @{ Line = '{"event":"progress","index":2,"artifactCount":3,"id":"b","downloadedBytes":1536,"totalBytes":null,"bytesPerSecond":1536}'; Bar = 500; Marquee = $true; Speed = '1.5 KB at 1.5 KB/s' },
        @{ Line = '{"event":"progress","index":2,"artifactCount":3,"id":"b"}'; Marquee = $true; Speed = '0 B at 0 B/s' },
        @{ Line = '{"event":"progress","index":2,"artifactCount":3,"downloadedBytes":4096,"totalBytes":2048,"bytesPerSecond":0}'; Bar = 1000; Marquee = $false },
        @{ Line = '{"event":"progress","index":2,"artifactCount":3,"downloadedBytes":0,"totalBytes":0,"bytesPerSecond":0}'; Bar = 1000; Marquee = $true },
        @{ Line = '{"event":"artifactCompleted","index":2,"artifactCount":3,"id":"b","fileName":"b.zip"}'; Bar = 667; Marquee = $false; Title = 'Downloaded b.zip'; Detail = 'b (2 of 3)' },
        @{ Line = '{"event":"somethingNew","index":3,"artifactCount":5}'; Bar = 667; Title = 'Downloaded b.zip'; Index = 3; Count = 5 },
        @{ Line = '{"event":"cacheHit","index":1,"artifactCount":0,"id":"z","fileName":"z.zip"}'; Bar = 667; Count = 0 },
        @{ Line = '{"event":"completed","artifactCount":3}'; Bar = 1000; Marquee = $false; Title = 'Downloads complete'; Detail = 'Installing from verified cache...'; Speed = ''; Completed = $true }
    )
    foreach ($step in $steps) {
        Set-DownloadProgressEvent $state ($step.Line | ConvertFrom-Json)
        foreach ($key in @('Bar', 'Marquee', 'Title', 'Detail', 'Speed', 'Completed')) {
            if (-not $step.ContainsKey($key)) { continue }
            $actual = if ($key -eq 'Bar') { $state.BarValue } else { $state.$key }
            Assert-Equal $step[$key] $actual "$key after $($step.Line)"
        }
        if ($step.ContainsKey('Index')) { Assert-Equal $step.Index $state.CurrentIndex }
        if ($step.ContainsKey('Count')) { Assert-Equal $step.Count $state.ArtifactCount }
    }
    Assert-Equal @('Reusing cached download: a a.zip', 'Downloading: b b.zip', 'Downloaded to cache: b b.zip', 'Reusing cached download: z z.zip') @($script:CapturedLog)
}

Test 'output lines: only complete new lines are applied, once; a cut last line waits; other lines are logged' {
    Use-LogCapture
    $dir = New-TestDirectory
    $out = Join-Path $dir 'out.txt'
    $state = New-DownloadProgressState $out (Join-Path $dir 'err.txt')
    $state.Process = Start-Process -FilePath 'sleep' -ArgumentList '30' -PassThru
    try {
        [System.IO.File]::WriteAllText($out, "{`"event`":`"planned`",`"artifactCount`":2}`r`n`n{`"event`":`"cacheHit`",`"ind")
        Assert-Equal $null (Invoke-DownloadProgressTick $state) 'running'
        Assert-Equal @(2, 2, 0) @($state.ReadLines, $state.ArtifactCount, $state.CurrentIndex)
        Assert-Equal $null (Invoke-DownloadProgressTick $state) 'running'
        Assert-Equal 2 $state.ReadLines 'a line was applied twice or in pieces'
        [System.IO.File]::AppendAllText($out, "ex`":1,`"artifactCount`":2,`"id`":`"a`",`"fileName`":`"a.zip`"}`nnot json at all`n[1, 2]`n{`"event`":`"completed`",`"artifactCount`":2}")
        Assert-Equal $null (Invoke-DownloadProgressTick $state) 'running'
        Assert-Equal @(5, 500, $false) @($state.ReadLines, $state.BarValue, $state.Completed)
        $state.Process.Kill()
        $state.Process.WaitForExit()
        # The child is gone: its last line counts without a line break. It
        # was killed, so the exit code is not 0, but standard error is empty.
        Assert-Equal 'succeeded' (Invoke-DownloadProgressTick $state)
        Assert-Equal @(6, $true) @($state.ReadLines, $state.Completed)
        Assert-Equal @('Reusing cached download: a a.zip', 'Download output: not json at all', 'Download output: [1, 2]') @($script:CapturedLog)
    } finally {
        if (-not $state.Process.HasExited) { $state.Process.Kill() }
    }
}

Test 'the success rule: a completed event, and exit 0 or an empty standard error' {
    $dir = New-TestDirectory
    $report = '{"code": "download-failed", "message": "http://x/a.zip: boom", "hint": "h", "rollback": "r", "url": "http://x/a.zip"}'
    $cases = @(
        @{ Name = 'completed, exit 1, no stderr'; Completed = $true; Exit = 1; Error = ''; Outcome = 'succeeded' },
        @{ Name = 'completed, exit 0, a warning'; Completed = $true; Exit = 0; Error = 'warning'; Outcome = 'succeeded' },
        @{ Name = 'completed, exit 1, a report'; Completed = $true; Exit = 1; Error = $report; Outcome = 'failed'; LastError = $report },
        @{ Name = 'no completed, exit 0'; Completed = $false; Exit = 0; Error = ''; Outcome = 'failed'; LastError = 'download process exited with code 0' },
        @{ Name = 'no completed, exit 1, stderr file gone'; Completed = $false; Exit = 1; Error = $null; Outcome = 'failed'; LastError = 'download process exited with code 1' },
        @{ Name = 'canceled'; Completed = $true; Exit = 0; Error = ''; Canceled = $true; Outcome = 'canceled' }
    )
    foreach ($case in $cases) {
        $out = Join-Path $dir "$([guid]::NewGuid().ToString('N')).out"
        $err = Join-Path $dir "$([guid]::NewGuid().ToString('N')).err"
        $lines = '{"event":"planned","artifactCount":0}' + "`n"
        if ($case.Completed) { $lines += '{"event":"completed","artifactCount":0}' + "`n" }
        [System.IO.File]::WriteAllText($out, $lines)
        if ($null -ne $case.Error) { [System.IO.File]::WriteAllText($err, $case.Error) }
        $state = New-DownloadProgressState $out $err
        $state.Canceled = [bool]$case['Canceled']
        $state.Process = Start-Process -FilePath 'sh' -ArgumentList "-c `"exit $($case.Exit)`"" -PassThru
        $state.Process.WaitForExit()
        Assert-Equal $case.Outcome (Invoke-DownloadProgressTick $state) $case.Name
        if ($case.ContainsKey('LastError')) { Assert-Equal $case.LastError $state.LastError "$($case.Name): error" }
    }
}

# Only the partial files inside an artifact's folder of the cache layout
# are the manager's: the cache may be a folder such as Downloads, where a
# browser's unfinished downloads lie too.
Test 'Cancel stops the child and deletes the partial files inside the cache layout only, never through a folder link' {
    Reset-WindowScriptState
    Use-LogCapture
    $base = New-TestDirectory
    $cache = Join-Path $base 'cache'
    $script:DownloadCache = $cache
    $sha = 'ab' * 32
    $parts = @("mods/alpha/1.2.0/$sha/alpha-1.2.0.part", "runtime/ue4ss/3.0.1/$($sha.ToUpperInvariant())/UE4SS.PART",
        "framework/velquarra.framework/0.4.2/$sha/nested/framework-0.4.2.part")
    foreach ($p in $parts) { New-Item -ItemType File -Force -Path (Join-Path $cache $p) | Out-Null }
    $kept = @("mods/alpha/1.2.0/$sha/alpha-1.2.0.zip", 'notes.part.txt', 'browser-download.part', 'mods/stray.part',
        'mods/alpha/stray.part', 'mods/alpha/1.2.0/stray.part', 'mods/alpha/1.2.0/abc/short-digest.part',
        "Mods/alpha/1.2.0/$sha/other-case.part", "other/alpha/1.2.0/$sha/other-kind.part")
    foreach ($p in $kept) { New-Item -ItemType File -Force -Path (Join-Path $cache $p) | Out-Null }
    $outside = Join-Path $base 'outside'
    New-Item -ItemType File -Force -Path (Join-Path $outside 'theirs.part'), (Join-Path $outside "1.2.0/$sha/theirs.part") | Out-Null
    New-Item -ItemType SymbolicLink -Path (Join-Path $cache "mods/alpha/1.2.0/$sha/linked") -Target $outside | Out-Null
    New-Item -ItemType SymbolicLink -Path (Join-Path $cache 'mods/linked-id') -Target $outside | Out-Null

    $state = New-DownloadProgressState (Join-Path $base 'out') (Join-Path $base 'err')
    $state.Process = Start-Process -FilePath 'sleep' -ArgumentList '30' -PassThru
    Stop-CatalogDownload $state
    Assert-True $state.Process.HasExited 'the child still runs'
    Assert-True $state.Canceled 'not canceled'
    foreach ($p in $parts) { Assert-True (-not (Test-Path -LiteralPath (Join-Path $cache $p))) "$p is still there" }
    foreach ($p in $kept) { Assert-True (Test-Path -LiteralPath (Join-Path $cache $p)) "$p was deleted" }
    foreach ($p in @('theirs.part', "1.2.0/$sha/theirs.part")) {
        Assert-True (Test-Path -LiteralPath (Join-Path $outside $p)) "$p outside the cache was deleted through a link"
    }
    Assert-Equal 'canceled' (Invoke-DownloadProgressTick $state)

    # A blank or missing cache folder is no error.
    foreach ($blank in @('', (Join-Path $base 'missing'))) {
        $script:DownloadCache = $blank
        Remove-PartialDownloads
    }
}

Test 'exit code helpers: no process or a running one gives null, an ended one its code' {
    Use-LogCapture
    Assert-Equal $null (Get-CompletedProcessExitCode $null)
    $running = Start-Process -FilePath 'sleep' -ArgumentList '30' -PassThru
    try { Assert-Equal $null (Get-CompletedProcessExitCode $running) } finally { $running.Kill() }
    $ended = Start-Process -FilePath 'sh' -ArgumentList '-c "exit 7"' -PassThru
    $ended.WaitForExit()
    Assert-Equal 7 (Get-CompletedProcessExitCode $ended)
    Assert-Equal @('unknown', '0', '7') @((Format-ProcessExitCode $null), (Format-ProcessExitCode 0), (Format-ProcessExitCode 7))
}

Test 'Format-ByteCount follows the current culture; Format-OptionalByteCount leaves blanks empty' {
    $saved = [System.Globalization.CultureInfo]::CurrentCulture
    try {
        $cases = @(
            @(0, '0 B', '0 B'), @(1023, '1023 B', '1023 B'), @(1024, '1.0 KB', '1,0 KB'), @(1536, '1.5 KB', '1,5 KB'),
            @(1048575, '1,024.0 KB', '1.024,0 KB'), @(1048576, '1.00 MB', '1,00 MB'), @(1610612736, '1.50 GB', '1,50 GB'),
            @(2199023255552, '2,048.00 GB', '2.048,00 GB'))
        foreach ($case in $cases) {
            [System.Globalization.CultureInfo]::CurrentCulture = 'en-US'
            Assert-Equal $case[1] (Format-ByteCount $case[0]) "en-US $($case[0])"
            [System.Globalization.CultureInfo]::CurrentCulture = 'de-DE'
            Assert-Equal $case[2] (Format-ByteCount $case[0]) "de-DE $($case[0])"
        }
        [System.Globalization.CultureInfo]::CurrentCulture = 'en-US'
        foreach ($case in @(@($null, ''), @('', ''), @('  ', ''), @(1536, '1.5 KB'), @(0, '0 B'))) {
            Assert-Equal $case[1] (Format-OptionalByteCount $case[0]) "optional $(Format-TestValue $case[0])"
        }
    } finally {
        [System.Globalization.CultureInfo]::CurrentCulture = $saved
    }
}

Test 'the download plan: logged per artifact, a download only when something is missing' {
    Reset-WindowScriptState
    Use-LogCapture
    $script:ManagerExe = $script:Exe
    $script:CatalogUrl = $script:ServedCatalogUrl
    $script:DownloadCache = Join-Path (New-TestDirectory) 'cache'
    $script:DialogIds = $null
    function script:Invoke-CatalogDownloadWithProgressSafe($SelectedModIds) { $script:DialogIds = @($SelectedModIds) }

    Invoke-CatalogDownloadPreflight @('alpha')
    Assert-Equal @('Download needed: runtime ue4ss 3.0.1 (UE4SS_v3.0.1.zip)', 'Download needed: framework velquarra.framework 0.4.2 (framework-0.4.2.zip)',
        'Download needed: mod beta 2.0.0 (beta-2.0.0.zip)', 'Download needed: mod alpha 1.2.0 (alpha-1.2.0.zip)') @($script:CapturedLog)
    Assert-Equal @('alpha') $script:DialogIds 'the dialog was not opened with the ids'

    $script:DownloadCache = Join-Path (New-TestDirectory) 'cached'
    Copy-Item -LiteralPath (Join-Path $script:RepoRoot 'examples/catalog/cache') -Destination $script:DownloadCache -Recurse
    Use-LogCapture
    $script:DialogIds = $null
    Invoke-CatalogDownloadPreflight @()
    Assert-Equal @('Reusing cached download: runtime ue4ss 3.0.1 (UE4SS_v3.0.1.zip)', 'Reusing cached download: framework velquarra.framework 0.4.2 (framework-0.4.2.zip)',
        'All required packages are already cached.') @($script:CapturedLog)
    Assert-Equal $null $script:DialogIds 'the dialog opened for a cached plan'

    foreach ($case in @(
            @('{"artifacts": []}', $false), @('{}', $false), @('{"artifacts": [{"cacheHit": true}]}', $false),
            @('{"artifacts": [{"cacheHit": true}, {"id": "x"}]}', $true), @('{"artifacts": [{"cacheHit": "true"}]}', $true))) {
        Assert-Equal $case[1] (Test-DownloadPlanNeedsDownload ($case[0] | ConvertFrom-Json)) $case[0]
    }
    $script:DownloadCache = ' '
    Assert-Throws { Get-CatalogDownloadPlan @() } -Message 'Select a download cache folder first.' | Out-Null
}

Test 'install diagnostics: each check by name, the catalog checks only after a fetched catalog' {
    Reset-WindowScriptState
    Use-LogCapture
    $base = New-TestDirectory
    $root = New-TestGameRoot (Join-Path $base 'game')
    $script:GameRoot = $root
    $script:DownloadCache = Join-Path $base 'cache'
    # A catalog whose mod versions name one served and one missing package.
    $catalog = Get-Content -LiteralPath $script:SiteCatalog -Raw | ConvertFrom-Json
    $catalog.mods[0].versions = @([pscustomobject]@{ packageUrl = 'http://127.0.0.1:1/old.zip' }, [pscustomobject]@{ packageUrl = "$($script:Server.Url)/files/alpha-1.2.0.zip" })
    $catalog.mods[1].versions = @([pscustomobject]@{ packageUrl = "$($script:Server.Url)/files/missing.zip" })
    [System.IO.File]::WriteAllText((Join-Path $script:SiteDir 'site/diagnostics.json'), ($catalog | ConvertTo-Json -Depth 30))
    $script:CatalogUrl = "$($script:Server.Url)/diagnostics.json"
    $win64 = Join-Path $root 'Quendrix/Binaries/Win64'
    $lines = @((New-InstallFailureDiagnosticsText @('ALPHA', 'nosuch', 'beta')) -split "`r`n")
    $expected = @(
        'Install failure diagnostics',
        "game root: ok - $root",
        "Win64 folder: ok - $win64",
        "game executable: ok - $(Join-Path $win64 'Quendrix-Win64-Shipping.exe')",
        "Mods folder: fail - $(Join-Path $win64 'Mods')",
        'Velquarra running: ok - not running',
        "download cache writable: ok - $($script:DownloadCache)",
        "catalog fetch: ok - HTTP 200 $($script:CatalogUrl)",
        'catalog parse: ok - schema: vqmods.catalog.v1',
        "runtime package URL: ok - HTTP 200 $($script:Server.Url)/files/UE4SS_v3.0.1.zip",
        "framework package URL: ok - HTTP 200 $($script:Server.Url)/files/framework-0.4.2.zip",
        "selected mod ALPHA package URL: ok - HTTP 200 $($script:Server.Url)/files/alpha-1.2.0.zip",
        'selected mod nosuch: fail - not present in catalog')
    Assert-Equal $expected @($lines | Select-Object -First $expected.Count)
    Assert-Equal ($expected.Count + 1) $lines.Count
    Assert-True ($lines[-1].StartsWith("selected mod beta package URL: fail - $($script:Server.Url)/files/missing.zip - ")) $lines[-1]
    Assert-Equal 0 @(Get-ChildItem -LiteralPath $script:DownloadCache -Force).Count 'the write probe was left behind'

    # No game root, an unwritable cache and an unreachable catalog.
    $script:GameRoot = ''
    $blocker = Join-Path $base 'file'
    [System.IO.File]::WriteAllText($blocker, 'x')
    $script:DownloadCache = Join-Path $blocker 'cache'
    $script:CatalogUrl = "$($script:Server.Url)/nothing.json"
    $lines = @((New-InstallFailureDiagnosticsText @('alpha')) -split "`r`n")
    Assert-Equal @('Install failure diagnostics', 'game root: fail', 'Win64 folder: fail', 'game executable: fail', 'Mods folder: fail', 'Velquarra running: ok - not running') @($lines | Select-Object -First 6)
    Assert-True ($lines[6].StartsWith("download cache writable: fail - $($script:DownloadCache) - ")) $lines[6]
    Assert-True ($lines[7].StartsWith("catalog fetch/parse: fail - $($script:CatalogUrl) - ")) $lines[7]
    Assert-Equal 8 $lines.Count 'lines after a failed catalog fetch'

    foreach ($case in @(
            @('', $false, 'URL is empty'),
            @("$($script:Server.Url)/files/beta-2.0.0.zip", $true, "HTTP 200 $($script:Server.Url)/files/beta-2.0.0.zip"))) {
        $check = Test-UrlReachable $case[0]
        Assert-Equal @($case[1], $case[2]) @($check.Ok, $check.Detail) "URL '$($case[0])'"
    }
    $check = Test-DirectoryWritable ''
    Assert-Equal @($false, 'path is empty') @($check.Ok, $check.Detail)
}

# A loopback server that misbehaves by path: "/endless" answers 200 with a
# body that never ends, "/silent" reads the request and never answers,
# "/stalled" sends its headers and a first byte, then nothing more.
function Start-MisbehavingServer {
    $code = @(
        'import socket, sys, threading, time',
        'def serve(c):',
        '    try:',
        '        request = c.recv(65536).decode("latin-1")',
        '        path = request.split(" ")[1] if " " in request else ""',
        '        if path.startswith("/silent"):',
        '            time.sleep(600)',
        '        elif path.startswith("/stalled"):',
        '            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{")',
        '            time.sleep(600)',
        '        else:',
        '            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[")',
        '            chunk = b"0," * 32768',
        '            while True:',
        '                c.sendall(chunk)',
        '    except Exception:',
        '        pass',
        '    finally:',
        '        c.close()',
        's = socket.socket()',
        's.bind(("127.0.0.1", 0))',
        's.listen(16)',
        'print("port %d" % s.getsockname()[1], flush=True)',
        'while True:',
        '    c, _ = s.accept()',
        '    threading.Thread(target=serve, args=(c,), daemon=True).start()'
    ) -join "`n"
    Start-TestPythonServer $code
}

# The diagnostics open only http and https URLs: a file:// URL names an SMB
# share on Windows. A body that never ends and an answer that never comes
# each end in a failed line within the time limit, with bounded memory.
Test 'install diagnostics probe only http and https, and give up on an endless or a silent answer in bounded time and memory' {
    Reset-WindowScriptState
    Use-LogCapture
    $base = New-TestDirectory
    $script:GameRoot = New-TestGameRoot (Join-Path $base 'game')
    $script:DownloadCache = Join-Path $base 'cache'
    $notProbed = 'not probed: only http and https URLs are checked'
    foreach ($url in @('file://host/share/UE4SS.zip', 'file:///C:/packages/UE4SS.zip', 'ftp://host/x.zip', 'HTTP://127.0.0.1:1/x.zip', '\\host\share\x.zip')) {
        $check = Test-UrlReachable $url
        Assert-Equal @($false, "$url - $notProbed") @($check.Ok, $check.Detail) $url
    }
    $catalog = Get-Content -LiteralPath $script:SiteCatalog -Raw | ConvertFrom-Json
    $catalog.runtime.asset.downloadUrl = 'file://host/share/UE4SS.zip'
    [System.IO.File]::WriteAllText((Join-Path $script:SiteDir 'site/file-runtime.json'), ($catalog | ConvertTo-Json -Depth 30))
    $script:CatalogUrl = "$($script:Server.Url)/file-runtime.json"
    $lines = @((New-InstallFailureDiagnosticsText @()) -split "`r`n")
    Assert-True ($lines -contains "runtime package URL: fail - file://host/share/UE4SS.zip - $notProbed") ($lines -join ' | ')
    $script:CatalogUrl = 'file://host/share/catalog.json'
    $lines = @((New-InstallFailureDiagnosticsText @()) -split "`r`n")
    Assert-Equal "catalog fetch/parse: fail - file://host/share/catalog.json - $notProbed" $lines[-1]

    $bad = Start-MisbehavingServer
    try {
        $script:DiagnosticTimeoutMs = 2000
        foreach ($case in @(
                @{ Path = '/endless'; Detail = 'the document is larger than 10485760 bytes' },
                @{ Path = '/silent'; Detail = 'no complete answer within 2000 ms' },
                @{ Path = '/stalled'; Detail = 'no complete answer within 2000 ms' })) {
            $script:CatalogUrl = $bad.Url + $case.Path
            [System.GC]::Collect()
            $memory = [System.GC]::GetTotalMemory($true)
            $clock = [System.Diagnostics.Stopwatch]::StartNew()
            $lines = @((New-InstallFailureDiagnosticsText @('alpha')) -split "`r`n")
            $clock.Stop()
            Assert-Equal "catalog fetch/parse: fail - $($script:CatalogUrl) - $($case.Detail)" $lines[-1] $case.Path
            Assert-True ($clock.ElapsedMilliseconds -lt 6000) "$($case.Path) took $($clock.ElapsedMilliseconds) ms"
            $grown = [System.GC]::GetTotalMemory($true) - $memory
            Assert-True ($grown -lt 64MB) "$($case.Path) kept $grown bytes"
        }
        # The package probe reads no body: an endless one answers at once, a
        # silent server fails within the limit.
        $check = Test-UrlReachable "$($bad.Url)/endless"
        Assert-Equal @($true, "HTTP 200 $($bad.Url)/endless") @($check.Ok, $check.Detail) 'endless package'
        $check = Test-UrlReachable "$($bad.Url)/silent"
        Assert-Equal @($false, "$($bad.Url)/silent - no complete answer within 2000 ms") @($check.Ok, $check.Detail) 'silent package'
    } finally {
        $script:DiagnosticTimeoutMs = 15000
        $bad.Process.Kill()
        $bad.Process.WaitForExit()
    }
}

Test 'a failed install command carries the diagnostics below its message and logs them' {
    Reset-WindowScriptState
    Use-LogCapture
    $script:ManagerExe = $script:Exe
    $script:CatalogUrl = $script:ServedCatalogUrl
    $script:DownloadCache = Join-Path (New-TestDirectory) 'cache'
    $script:GameRoot = Join-Path (New-TestDirectory) 'no game here'
    $message = Assert-Throws { Invoke-ManagerJsonWithInstallDiagnostics @('install-catalog-url', $script:GameRoot, $script:CatalogUrl, $script:DownloadCache, 'alpha') @('alpha') }
    $parts = $message -split "`r`n`r`nInstall failure diagnostics`r`n"
    Assert-Equal 2 $parts.Count "message: $message"
    Assert-Equal (Assert-Throws { Invoke-ManagerJson @('install-catalog-url', $script:GameRoot, $script:CatalogUrl, $script:DownloadCache, 'alpha') }) $parts[0]
    Assert-Equal (@('Install failure diagnostics') + @($parts[1] -split "`r`n")) @($script:CapturedLog)
    Assert-Equal "game root: fail - $($script:GameRoot)" $script:CapturedLog[1]
}

Stop-TestHttpServer $script:Server
Complete-Tests
