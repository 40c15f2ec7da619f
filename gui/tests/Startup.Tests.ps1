# Start-up, settings and game discovery: the helpers every part of the window
# leans on, the executable and URL look-ups, the settings file, the input
# checks, Steam discovery and the main block's order.
. (Join-Path $PSScriptRoot 'TestHelpers.ps1')
. (Join-Path $PSScriptRoot 'Fixtures.ps1')
. (Get-WindowScriptDefinitions)

function Set-TestEnvironment([hashtable]$Values) {
    foreach ($name in $Values.Keys) { [System.Environment]::SetEnvironmentVariable($name, $Values[$name]) }
}

# Every variable the script reads, cleared, and LOCALAPPDATA at a fresh folder.
function Reset-TestEnvironment {
    Set-TestEnvironment @{
        'VQMODMANAGER_EXE' = $null; 'VQMODMANAGER_PACKAGE_DIR' = $null
        'ProgramFiles(x86)' = $null; 'ProgramFiles' = $null; 'ProgramW6432' = $null
        'LOCALAPPDATA' = (New-TestDirectory)
    }
}

function New-TestFile([string]$Path, [string]$Text = 'x') {
    [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($Path))
    [System.IO.File]::WriteAllText($Path, $Text)
    $Path
}

Test 'ConvertTo-Array and Get-PropertyValue give defaults for nulls and absent keys' {
    Assert-Equal 0 @(ConvertTo-Array $null).Count
    Assert-Equal @('single') @(ConvertTo-Array 'single')
    Assert-Equal @(1, 2) @(ConvertTo-Array @(1, 2))
    $one = @(ConvertTo-Array ('{"mods": ["a"]}' | ConvertFrom-Json).mods)
    Assert-Equal 1 $one.Count 'a one-element JSON list'
    $object = '{"present": "value", "empty": null, "zero": 0, "no": false}' | ConvertFrom-Json
    foreach ($case in @(
            @('present', 'value'), @('absent', 'fallback'), @('empty', 'fallback'), @('zero', 0), @('no', $false))) {
        Assert-Equal $case[1] (Get-PropertyValue $object $case[0] 'fallback') "property $($case[0])"
    }
    Assert-Equal 'fallback' (Get-PropertyValue $null 'x' 'fallback') 'null object'
    Assert-Equal 'v' (Get-PropertyValue @{ k = 'v' } 'k' 'fallback') 'hashtable'
    Assert-Equal 'fallback' (Get-PropertyValue @{ k = 'v' } 'other' 'fallback') 'hashtable without the key'
}

Test 'Add-UniquePath trims, drops trailing separators, ignores blanks, case and separator style, keeps the first form in backslashes' {
    $cases = @(
        @{ Paths = @('C:\Steam', 'c:\steam\'); Expected = @('C:\Steam') },
        @{ Paths = @('  D:\Games\Steam//  ', 'D:\GAMES\STEAM'); Expected = @('D:\Games\Steam') },
        @{ Paths = @('', '   ', '\', '/\/', $null); Expected = @() },
        @{ Paths = @('C:/Steam', 'C:\Steam'); Expected = @('C:\Steam') },
        # Steam's own two registry values for one install, and the fixed
        # default folder: one entry, in the form first seen.
        @{ Paths = @('c:/program files (x86)/steam', 'C:\Program Files (x86)\Steam', 'C:\Program Files (x86)\Steam\');
            Expected = @('c:\program files (x86)\steam') },
        @{ Paths = @('D:/Games/Steam/', 'd:\games/steam', 'D:\Games\Steam2'); Expected = @('D:\Games\Steam', 'D:\Games\Steam2') },
        @{ Paths = @('\\server/share/Steam', '//SERVER\share\steam\'); Expected = @('\\server\share\Steam') },
        @{ Paths = @('B', 'A', 'b'); Expected = @('B', 'A') }
    )
    foreach ($case in $cases) {
        # As on Windows, whatever system the test runs on.
        $list = New-Object System.Collections.Generic.List[string]
        foreach ($path in $case.Paths) { Add-UniquePath $list $path '\' }
        Assert-Equal $case.Expected @($list) "paths $(Format-TestValue $case.Paths)"
    }
    # Without a separator given, the system's own: the form tests on this
    # system can open.
    $list = New-Object System.Collections.Generic.List[string]
    Add-UniquePath $list 'C:/Steam\common'
    $separator = [System.IO.Path]::DirectorySeparatorChar
    Assert-Equal @("C:$($separator)Steam$($separator)common") @($list) 'default separator'
}

Test 'Test-VelquarraRoot accepts the game layout only, also below a folder with wildcard characters' {
    $base = New-TestDirectory
    $good = New-TestGameRoot (Join-Path $base 'Games [SSD]')
    $noExe = Join-Path $base 'no-exe'
    [void][System.IO.Directory]::CreateDirectory((Join-Path $noExe 'Quendrix/Binaries/Win64'))
    $exeFolder = Join-Path $base 'exe-is-folder'
    [void][System.IO.Directory]::CreateDirectory((Join-Path $exeFolder 'Quendrix/Binaries/Win64/Quendrix-Win64-Shipping.exe'))
    foreach ($case in @(@($good, $true), @($noExe, $false), @($exeFolder, $false), @($base, $false), @('', $false), @('   ', $false), @((Join-Path $base 'missing'), $false))) {
        Assert-Equal $case[1] (Test-VelquarraRoot $case[0]) "root '$($case[0])'"
    }
}

Test 'the per-user paths lie under LOCALAPPDATA, or the temporary folder when it is blank' {
    Reset-TestEnvironment
    $local = [System.Environment]::GetEnvironmentVariable('LOCALAPPDATA')
    Assert-Equal (Join-Path $local 'vqmodmanager/downloads') (Get-DefaultDownloadCache)
    Assert-Equal (Join-Path $local 'vqmodmanager/launcher-settings.json') (Get-SettingsPath)
    Assert-Equal (Join-Path $local 'vqmodmanager/support') (Get-SupportReportDirectory)
    foreach ($blank in @('', '  ', $null)) {
        Set-TestEnvironment @{ LOCALAPPDATA = $blank }
        Assert-Equal ([System.IO.Path]::Combine([System.IO.Path]::GetTempPath(), 'vqmodmanager', 'downloads')) (Get-DefaultDownloadCache) "LOCALAPPDATA '$blank'"
    }
}

Test 'Resolve-ManagerExecutable takes the first existing candidate in order and names the way out when there is none' {
    # Candidates by name: requested, variable, package, script, release, debug.
    $order = @('requested', 'variable', 'package', 'script', 'release', 'debug')
    for ($first = 0; $first -le $order.Count; $first++) {
        Reset-TestEnvironment
        $tree = New-TestDirectory
        Reset-WindowScriptState -ScriptDir (Join-Path $tree 'gui')
        $paths = @{
            requested = Join-Path $tree 'requested/vq.exe'
            variable  = Join-Path $tree 'variable/vq.exe'
            package   = Join-Path $tree 'package/vqmodmanager.exe'
            script    = Join-Path $tree 'gui/vqmodmanager.exe'
            release   = Join-Path $tree 'build/windows/vqmodmanager.exe'
            debug     = Join-Path $tree 'build/windows-debug/vqmodmanager.exe'
        }
        [void][System.IO.Directory]::CreateDirectory((Join-Path $tree 'package'))
        [void][System.IO.Directory]::CreateDirectory((Join-Path $tree 'gui'))
        Set-TestEnvironment @{ VQMODMANAGER_EXE = $paths.variable; VQMODMANAGER_PACKAGE_DIR = (Join-Path $tree 'package') }
        # Candidates before the first one stay missing; the later ones exist too.
        for ($i = $first; $i -lt $order.Count; $i++) { New-TestFile $paths[$order[$i]] | Out-Null }
        if ($first -eq $order.Count) {
            Assert-Throws { Resolve-ManagerExecutable $paths.requested } -Message 'Could not find vqmodmanager.exe. Start this launcher from the extracted manager folder or pass -ManagerExe.' | Out-Null
        } else {
            Assert-Equal $paths[$order[$first]] (Resolve-ManagerExecutable $paths.requested) "first existing: $($order[$first])"
        }
    }
    # A relative request is resolved against the current folder; a blank
    # request is no candidate at all.
    Reset-TestEnvironment
    $tree = New-TestDirectory
    Reset-WindowScriptState -ScriptDir (Join-Path $tree 'gui')
    New-TestFile (Join-Path $tree 'pkg/vq.exe') | Out-Null
    New-TestFile (Join-Path $tree 'gui/vqmodmanager.exe') | Out-Null
    Push-Location -LiteralPath $tree
    try {
        Assert-Equal (Join-Path $tree 'pkg/vq.exe') (Resolve-ManagerExecutable 'pkg/vq.exe')
        Assert-Equal (Join-Path $tree 'gui/vqmodmanager.exe') (Resolve-ManagerExecutable '  ')
    } finally {
        Pop-Location
    }
}

Test 'the release sidecar gives URLs and version key by key, from the package folder first, and is read at each use' {
    Reset-TestEnvironment
    $tree = New-TestDirectory
    Reset-WindowScriptState -ScriptDir (Join-Path $tree 'gui')
    $package = Join-Path $tree 'package'
    [void][System.IO.Directory]::CreateDirectory($package)
    Set-TestEnvironment @{ VQMODMANAGER_PACKAGE_DIR = $package }
    Assert-Equal 'https://vqmods.example.com/api/v1/catalog.json' (Get-DefaultCatalogUrl) 'no sidecar'
    Assert-Equal 'https://vqmods.example.com/api/v1/manager/latest.json' (Get-DefaultManagerReleaseUrl) 'no sidecar'
    Assert-Equal 'Velquarra Mod Manager' (Get-ManagerWindowTitle) 'no version anywhere'

    # Beside the script only: used when the package folder has none.
    New-TestFile (Join-Path $tree 'gui/release-manifest.json') '{"catalogUrl": "https://script.example/c.json", "version": "9.9.9"}' | Out-Null
    Assert-Equal 'https://script.example/c.json' (Get-DefaultCatalogUrl)
    Assert-Equal 'Velquarra Mod Manager v9.9.9' (Get-ManagerWindowTitle)

    # The package folder's sidecar wins; only managerReleaseUrl changes.
    $sidecar = New-TestFile (Join-Path $package 'release-manifest.json') '{"managerReleaseUrl": "https://pkg.example/latest.json", "catalogUrl": "  ", "extra": 1}'
    Assert-Equal 'https://vqmods.example.com/api/v1/catalog.json' (Get-DefaultCatalogUrl) 'blank catalogUrl'
    Assert-Equal 'https://pkg.example/latest.json' (Get-DefaultManagerReleaseUrl)
    Assert-Equal 'Velquarra Mod Manager' (Get-ManagerWindowTitle) 'package sidecar without a version'

    $script:ManagerVersion = '0.1.24'
    Assert-Equal 'Velquarra Mod Manager v0.1.24' (Get-ManagerWindowTitle) 'the parameter wins'
    $script:ManagerVersion = ''

    [System.IO.File]::WriteAllText($sidecar, '{"catalogUrl": ')
    Assert-Equal 'https://vqmods.example.com/api/v1/catalog.json' (Get-DefaultCatalogUrl) 'an invalid sidecar is passed over'
    Assert-Equal 'https://vqmods.example.com/api/v1/manager/latest.json' (Get-DefaultManagerReleaseUrl)
}

Test 'Get-PackageDir: the package variable, else the executable''s folder, else the script''s' {
    Reset-TestEnvironment
    $tree = New-TestDirectory
    Reset-WindowScriptState -ScriptDir (Join-Path $tree 'gui')
    $script:ManagerExe = New-TestFile (Join-Path $tree 'bin/vqmodmanager.exe')
    Set-TestEnvironment @{ VQMODMANAGER_PACKAGE_DIR = (Join-Path $tree 'missing') }
    Assert-Equal (Join-Path $tree 'bin') (Get-PackageDir) 'a package variable naming no folder'
    [void][System.IO.Directory]::CreateDirectory((Join-Path $tree 'package'))
    Push-Location -LiteralPath $tree
    try {
        Set-TestEnvironment @{ VQMODMANAGER_PACKAGE_DIR = 'package' }
        Assert-Equal (Join-Path $tree 'package') (Get-PackageDir) 'made absolute'
    } finally {
        Pop-Location
    }
    Set-TestEnvironment @{ VQMODMANAGER_PACKAGE_DIR = $null }
    $script:ManagerExe = Join-Path $tree 'bin/missing.exe'
    Assert-Equal (Join-Path $tree 'gui') (Get-PackageDir) 'no package folder, no executable'
}

Test 'settings are saved whole as UTF-8 without byte-order mark and load back byte for byte' {
    Reset-TestEnvironment
    Reset-WindowScriptState
    Use-LogCapture
    $script:GameRoot = 'D:\Games [SSD]\Quen Drix'
    $script:DownloadCache = "C:\Users\Ren$([char]0xE9)e\vq cache"
    Save-Settings
    $path = Get-SettingsPath
    $bytes = [System.IO.File]::ReadAllBytes($path)
    Assert-True (-not ($bytes[0] -eq 0xEF -and $bytes[1] -eq 0xBB -and $bytes[2] -eq 0xBF)) 'settings start with a byte-order mark'
    $text = (New-Object System.Text.UTF8Encoding($false, $true)).GetString($bytes)
    Assert-True ($text.IndexOf('"gameRoot"') -lt $text.IndexOf('"downloadCache"')) 'keys out of order'
    Assert-Equal @('gameRoot', 'downloadCache') @(($text | ConvertFrom-Json).PSObject.Properties | ForEach-Object { $_.Name })
    Assert-Equal 0 @(Get-ChildItem -LiteralPath ([System.IO.Path]::GetDirectoryName($path)) -Filter '*.tmp').Count 'a temporary file was left behind'

    $saved = @($script:GameRoot, $script:DownloadCache)
    Reset-WindowScriptState
    Load-Settings
    Assert-Equal $saved @($script:GameRoot, $script:DownloadCache)
    Assert-Equal 0 $script:CapturedLog.Count 'loading logged'

    # Saving again replaces the file.
    $script:GameRoot = ''
    Save-Settings
    Reset-WindowScriptState
    Load-Settings
    Assert-Equal @('', $saved[1]) @($script:GameRoot, $script:DownloadCache)
}

Test 'Load-Settings fills only blank values and leaves the defaults for blank, missing or invalid settings' {
    $cases = @(
        @{ Name = 'no file'; Text = $null; Root = ''; Cache = ''; Log = 0 },
        @{ Name = 'blank values'; Text = '{"gameRoot": "  ", "downloadCache": ""}'; Root = ''; Cache = ''; Log = 0 },
        @{ Name = 'missing keys'; Text = '{}'; Root = ''; Cache = ''; Log = 0 },
        @{ Name = 'invalid JSON'; Text = '{"gameRoot": "C:\\G"'; Root = ''; Cache = ''; Log = 1 },
        @{ Name = 'saved values'; Text = '{"gameRoot": "C:\\G", "downloadCache": "C:\\C"}'; Root = 'C:\G'; Cache = 'C:\C'; Log = 0 },
        @{ Name = 'a parameter wins'; Text = '{"gameRoot": "C:\\G", "downloadCache": "C:\\C"}'; GameRoot = 'E:\Param'; Root = 'E:\Param'; Cache = 'C:\C'; Log = 0 }
    )
    foreach ($case in $cases) {
        Reset-TestEnvironment
        Reset-WindowScriptState
        Use-LogCapture
        if ($null -ne $case.Text) { New-TestFile (Get-SettingsPath) $case.Text | Out-Null }
        if ($case.ContainsKey('GameRoot')) { $script:GameRoot = $case.GameRoot }
        Load-Settings
        Assert-Equal @($case.Root, $case.Cache) @($script:GameRoot, $script:DownloadCache) $case.Name
        Assert-Equal $case.Log $script:CapturedLog.Count "$($case.Name): log lines"
        if ($case.Log -gt 0) { Assert-True ($script:CapturedLog[0].StartsWith('Could not read saved launcher settings: ')) $script:CapturedLog[0] }
    }
}

Test 'Sync-Inputs takes the trimmed boxes, fills the defaults and saves' {
    Reset-TestEnvironment
    Reset-WindowScriptState
    Use-LogCapture
    $script:GameRootTextBox = [pscustomobject]@{ Text = '  /games/velquarra  ' }
    $script:CacheTextBox = [pscustomobject]@{ Text = '   ' }
    Sync-Inputs
    Assert-Equal '/games/velquarra' $script:GameRoot
    Assert-Equal (Get-DefaultDownloadCache) $script:DownloadCache
    Assert-Equal (Get-DefaultDownloadCache) $script:CacheTextBox.Text 'the cache box shows the default'
    Assert-Equal 'https://vqmods.example.com/api/v1/catalog.json' $script:CatalogUrl
    $saved = [System.IO.File]::ReadAllText((Get-SettingsPath)) | ConvertFrom-Json
    Assert-Equal @('/games/velquarra', (Get-DefaultDownloadCache)) @($saved.gameRoot, $saved.downloadCache)
    Assert-True (-not (Test-Path -LiteralPath (Get-DefaultDownloadCache))) 'the cache folder is not created by the sync'
}

Test 'the input checks fail with their messages, and the cache check creates the folder' {
    Reset-WindowScriptState
    $base = New-TestDirectory
    $root = New-TestGameRoot (Join-Path $base 'game')
    $cases = @(
        @{ Check = 'Assert-GameRootSelected'; Root = ' '; Message = 'Select the Velquarra install folder first.' },
        @{ Check = 'Assert-GameRootSelected'; Root = $base; Message = 'The selected folder does not look like a Velquarra install root. Select the folder that contains Quendrix\Binaries\Win64\Quendrix-Win64-Shipping.exe.' },
        @{ Check = 'Assert-GameRootSelected'; Root = $root; Message = $null },
        @{ Check = 'Assert-GameRootEntered'; Root = ''; Message = 'Enter or select a Velquarra install folder first.' },
        @{ Check = 'Assert-GameRootEntered'; Root = (Join-Path $base 'missing'); Message = $null },
        @{ Check = 'Assert-DownloadCache'; Cache = ''; Message = 'Select a download cache folder first.' }
    )
    foreach ($case in $cases) {
        $script:GameRoot = [string]$case['Root']
        $script:DownloadCache = [string]$case['Cache']
        if ($null -eq $case.Message) { & $case.Check }
        else { Assert-Throws { & $case.Check } -Message $case.Message | Out-Null }
    }
    $script:DownloadCache = Join-Path $base 'a/b [c]/cache'
    Assert-DownloadCache
    Assert-True (Test-Path -LiteralPath $script:DownloadCache -PathType Container) 'cache folder not created'
    $blocker = New-TestFile (Join-Path $base 'file')
    $script:DownloadCache = Join-Path $blocker 'cache'
    $message = Assert-Throws { Assert-DownloadCache }
    Assert-True ($message -notmatch 'Exception calling') "not the system's message: $message"
}

# A Steam install: the root with its steamapps/libraryfolders.vdf.
function New-TestSteamRoot([string]$Root, [string[]]$VdfLines) {
    [void][System.IO.Directory]::CreateDirectory((Join-Path $Root 'steamapps'))
    if ($null -ne $VdfLines) {
        [System.IO.File]::WriteAllLines((Join-Path $Root 'steamapps/libraryfolders.vdf'), $VdfLines)
    }
    $Root
}

Test 'Steam libraries come from the program-files folders and libraryfolders.vdf, in order and once each' {
    Reset-TestEnvironment
    $base = New-TestDirectory
    $library = Join-Path $base 'Library Two'
    [void][System.IO.Directory]::CreateDirectory($library)
    New-TestSteamRoot (Join-Path $base 'x86/Steam') @(
        '"libraryfolders"', '{', '	"0"', '	{',
        "		`"path`"		`"$(Join-Path $base 'x86/Steam')`"",
        '		"label"		""', '	}', '	"1"', '	{',
        '		"PATH"		"D:\\SteamLibrary"',
        "		`"path`"		`"$library`"",
        '		"path"		""', '		"pathx" "ignored"', '	}', '}') | Out-Null
    # The second variable names the same folder with a trailing separator;
    # the third a folder without Steam.
    Set-TestEnvironment @{ 'ProgramFiles(x86)' = (Join-Path $base 'x86'); 'ProgramFiles' = (Join-Path $base 'x86') + '/'; 'ProgramW6432' = (Join-Path $base 'none') }
    $libraries = @(Get-SteamLibraryRoots)
    # The vdf's Windows path comes out in this system's separator.
    $vdfLibrary = 'D:\SteamLibrary'.Replace('\', [string][System.IO.Path]::DirectorySeparatorChar)
    Assert-Equal @((Join-Path $base 'x86/Steam'), $vdfLibrary, $library) $libraries
}

Test 'game roots are found under steamapps/common, "Quen Drix" before "Velquarra", library by library' {
    Reset-TestEnvironment
    $base = New-TestDirectory
    $steam = Join-Path $base 'pf/Steam'
    $library = Join-Path $base 'lib'
    New-TestSteamRoot $steam @("`"path`" `"$library`"") | Out-Null
    New-TestGameRoot (Join-Path $steam 'steamapps/common/Velquarra') | Out-Null
    New-TestGameRoot (Join-Path $steam 'steamapps/common/Quen Drix') | Out-Null
    New-TestGameRoot (Join-Path $library 'steamapps/common/Velquarra') | Out-Null
    # A folder of the right name without the game executable is no root.
    [void][System.IO.Directory]::CreateDirectory((Join-Path $library 'steamapps/common/Quen Drix/Quendrix/Binaries/Win64'))
    Set-TestEnvironment @{ 'ProgramFiles' = (Join-Path $base 'pf') }
    Assert-Equal @((Join-Path $steam 'steamapps/common/Quen Drix'), (Join-Path $steam 'steamapps/common/Velquarra'), (Join-Path $library 'steamapps/common/Velquarra')) @(Find-VelquarraInstallRoots)

    Set-TestEnvironment @{ 'ProgramFiles' = (Join-Path $base 'nothing here') }
    Assert-Equal 0 @(Find-VelquarraInstallRoots).Count 'no Steam folder'
}

Test 'Detect fills the game-root box with the first root, saves, logs several installs and sets its status' {
    Reset-TestEnvironment
    Reset-WindowScriptState
    Use-LogCapture
    $script:GameRootTextBox = [pscustomobject]@{ Text = '' }
    $script:CacheTextBox = [pscustomobject]@{ Text = '/cache' }
    $base = New-TestDirectory
    Set-TestEnvironment @{ 'ProgramFiles' = $base }
    Assert-Throws { AutoDetect-VelquarraRoot } -Message 'Could not auto-detect Velquarra from Steam libraries. Use Browse and select the install folder manually.' | Out-Null
    Assert-Equal '' $script:GameRootTextBox.Text

    $first = New-TestGameRoot (Join-Path $base 'Steam/steamapps/common/Quen Drix')
    New-TestGameRoot (Join-Path $base 'Steam/steamapps/common/Velquarra') | Out-Null
    AutoDetect-VelquarraRoot
    Assert-Equal $first $script:GameRootTextBox.Text
    Assert-Equal $first $script:GameRoot
    Assert-Equal $first (([System.IO.File]::ReadAllText((Get-SettingsPath)) | ConvertFrom-Json).gameRoot) 'not saved'
    Assert-Equal @("Detected multiple Velquarra installs; using $first.", "Detected Velquarra install: $first") @($script:CapturedLog)
    Assert-Equal "Detected Velquarra install: $first" $script:CapturedStatus
}

# The main block runs in a pwsh of its own (it ends with exit): the script's
# parameters, its definitions, stand-ins for the window and the reports, then
# the main block's statements. It prints what the stand-ins saw as JSON.
function Invoke-TestStart([string[]]$Arguments) {
    $parsed = Get-WindowScriptAst
    $mainStart = ($parsed.Tokens | Where-Object { $_.Kind -eq 'Comment' -and $_.Text.Trim() -eq '#region Main block' }).Extent.StartLineNumber
    $main = @($parsed.Ast.EndBlock.Statements | Where-Object { $_.Extent.StartLineNumber -gt $mainStart } | ForEach-Object { $_.Extent.Text })
    $harness = Join-Path (New-TestDirectory) 'start.ps1'
    $text = $parsed.Ast.ParamBlock.Extent.Text + "`n" +
        "Set-StrictMode -Version 3.0`n`$ErrorActionPreference = 'Stop'`n" +
        ". ([scriptblock]::Create([System.IO.File]::ReadAllText('$($script:DefinitionsFile)')))`n" +
        "`$script:ScriptDir = '$($script:StartScriptDir)'`n" +
        @'
$script:Seen = [ordered]@{ Calls = @(); Status = @(); Log = @(); Bootstrap = $null; Shown = $false }
function Write-Seen { [Console]::Out.WriteLine(($script:Seen | ConvertTo-Json -Depth 5 -Compress)) }
function Invoke-LauncherSelfTest { $script:Seen.Calls += 'self-test'; Write-Seen }
function Register-UnhandledExceptionHandlers { $script:Seen.Calls += 'handlers' }
function Append-Log([string]$Message) { $script:Seen.Log += $Message }
function Set-Status([string]$Message) { $script:Seen.Status += $Message }
function Show-BootstrapError([string]$Message) { $script:Seen.Bootstrap = $Message; Write-Seen }
function Initialize-Form {
    $script:Seen.Calls += 'form'
    $script:GameRootTextBox = [pscustomobject]@{ Text = '' }
    $script:CacheTextBox = [pscustomobject]@{ Text = '' }
    $script:ManagerExeLabel = [pscustomobject]@{ Text = '' }
    $script:Form = [pscustomobject]@{}
    $script:Form | Add-Member -MemberType ScriptMethod -Name ShowDialog -Value {
        $script:Seen.Shown = $true
        $script:Seen['GameRootBox'] = $script:GameRootTextBox.Text
        $script:Seen['CacheBox'] = $script:CacheTextBox.Text
        $script:Seen['ManagerLabel'] = $script:ManagerExeLabel.Text
        $script:Seen['CatalogUrl'] = $script:CatalogUrl
        $script:Seen['ManagerReleaseUrl'] = $script:ManagerReleaseUrl
        Write-Seen
    }
}
'@ + "`n" + ($main -join "`n")
    [System.IO.File]::WriteAllText($harness, $text)
    $pwsh = (Get-Command -Name pwsh -CommandType Application | Select-Object -First 1).Source
    $output = & $pwsh -NoProfile -NonInteractive -File $harness @Arguments 2>&1
    $code = $LASTEXITCODE
    $json = @($output | Where-Object { "$_".StartsWith('{') }) | Select-Object -Last 1
    if ($null -eq $json) { throw "the start printed nothing (exit $code): $($output -join ' ')" }
    [pscustomobject]@{ Exit = $code; Seen = ("$json" | ConvertFrom-Json) }
}

$script:DefinitionsFile = Join-Path (New-TestDirectory) 'definitions.ps1'
[System.IO.File]::WriteAllText($script:DefinitionsFile, (Get-WindowScriptDefinitions).ToString())

Test 'start-up: the game root comes from the parameter, else the settings, else Steam; the cache from the parameter, else the settings, else the default' {
    $base = New-TestDirectory
    $exe = New-TestFile (Join-Path $base 'package/vqmodmanager.exe')
    $steamRoot = New-TestGameRoot (Join-Path $base 'pf/Steam/steamapps/common/Velquarra')
    $savedCache = Join-Path $base 'saved cache'
    $cases = @(
        @{ Name = 'parameter'; Settings = '{"gameRoot": "/saved/root", "downloadCache": ""}'; Arguments = @('-GameRoot', '/param/root');
            Root = '/param/root'; Cache = 'default'; Status = 'Select a game folder or refresh to load the catalog.' },
        @{ Name = 'settings'; Settings = ('{"gameRoot": "/saved/root", "downloadCache": ' + (ConvertTo-Json $savedCache) + '}'); Arguments = @();
            Root = '/saved/root'; Cache = $savedCache; Status = 'Select a game folder or refresh to load the catalog.' },
        @{ Name = 'discovery'; Settings = '{"gameRoot": " ", "downloadCache": " "}'; Arguments = @('-DownloadCache', '/param/cache');
            Root = $steamRoot; Cache = '/param/cache'; Status = 'Detected Velquarra install. Refresh to load the catalog.' },
        @{ Name = 'nothing'; Settings = $null; Arguments = @(); NoSteam = $true;
            Root = ''; Cache = 'default'; Status = 'Select a game folder or refresh to load the catalog.' }
    )
    foreach ($case in $cases) {
        Reset-TestEnvironment
        $script:StartScriptDir = Join-Path $base 'gui'
        if ($null -ne $case.Settings) { New-TestFile (Get-SettingsPath) $case.Settings | Out-Null }
        $programFiles = Join-Path $base 'pf'
        if ($case['NoSteam']) { $programFiles = Join-Path $base 'none' }
        Set-TestEnvironment @{ 'ProgramFiles' = $programFiles }
        $result = Invoke-TestStart (@('-ManagerExe', $exe) + $case.Arguments)
        $cache = $case.Cache
        if ($cache -eq 'default') { $cache = Get-DefaultDownloadCache }
        Assert-Equal 0 $result.Exit "$($case.Name): exit"
        Assert-Equal @('handlers', 'form') @($result.Seen.Calls) "$($case.Name): calls"
        Assert-Equal $case.Root $result.Seen.GameRootBox "$($case.Name): game root box"
        Assert-Equal $cache $result.Seen.CacheBox "$($case.Name): cache box"
        Assert-Equal @($case.Status) @($result.Seen.Status) "$($case.Name): status"
        Assert-Equal "Manager executable: $exe" $result.Seen.ManagerLabel
        Assert-True (-not (Test-Path -LiteralPath $cache)) "$($case.Name): the cache folder was created at start-up"
    }
}

Test 'start-up: URLs from the parameter and the sidecar; no executable ends in the start-up error; the self-test runs alone' {
    Reset-TestEnvironment
    $base = New-TestDirectory
    $script:StartScriptDir = Join-Path $base 'gui'
    $exe = New-TestFile (Join-Path $base 'package/vqmodmanager.exe')
    New-TestFile (Join-Path $base 'package/release-manifest.json') '{"managerReleaseUrl": "https://rel.example/latest.json"}' | Out-Null
    Set-TestEnvironment @{ 'VQMODMANAGER_PACKAGE_DIR' = (Join-Path $base 'package') }
    $result = Invoke-TestStart @('-ManagerExe', $exe, '-CatalogUrl', 'https://param.example/catalog.json')
    Assert-Equal 'https://param.example/catalog.json' $result.Seen.CatalogUrl
    Assert-Equal 'https://rel.example/latest.json' $result.Seen.ManagerReleaseUrl

    Reset-TestEnvironment
    $result = Invoke-TestStart @('-ManagerExe', (Join-Path $base 'missing.exe'))
    Assert-Equal 1 $result.Exit 'exit status'
    Assert-Equal 'Could not find vqmodmanager.exe. Start this launcher from the extracted manager folder or pass -ManagerExe.' $result.Seen.Bootstrap
    Assert-Equal @('handlers') @($result.Seen.Calls) 'the window was built'
    Assert-True (-not $result.Seen.Shown) 'the window was shown'

    $result = Invoke-TestStart @('-SelfTest')
    Assert-Equal 0 $result.Exit
    Assert-Equal @('self-test') @($result.Seen.Calls)
}

Complete-Tests
