# Shared helpers of the window script's tests. The tests run under pwsh on
# Linux: they load the script's function definitions from its syntax tree
# (never its Forms set-up or main block) and call them with stand-ins.
#
# A test file dot-sources this file, then `. (Get-WindowScriptDefinitions)`,
# declares cases with `Test 'name' { ... }` and ends with `Complete-Tests`.

Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'

$script:RepoRoot = (Resolve-Path -LiteralPath (Join-Path $PSScriptRoot '../..')).Path
$script:WindowScriptPath = Join-Path $script:RepoRoot 'gui/VelquarraModManager.ps1'
$script:TestsPassed = 0
$script:TestsFailed = 0

function Get-WindowScriptAst {
    $tokens = $null
    $errors = $null
    $ast = [System.Management.Automation.Language.Parser]::ParseFile(
        $script:WindowScriptPath, [ref]$tokens, [ref]$errors)
    [pscustomobject]@{ Ast = $ast; Tokens = $tokens; Errors = $errors }
}

# The script's top-level function definitions and assignments, in file order,
# as one script block to dot-source into the test's own scope. Assignments
# that need the real start (the script's own path, say) fail quietly here;
# tests set such state themselves.
function Get-WindowScriptDefinitions {
    $parsed = Get-WindowScriptAst
    if ($parsed.Errors.Count -gt 0) {
        throw "window script does not parse: $($parsed.Errors[0].Message)"
    }
    $parts = foreach ($statement in $parsed.Ast.EndBlock.Statements) {
        if ($statement -is [System.Management.Automation.Language.FunctionDefinitionAst]) {
            $statement.Extent.Text
        } elseif ($statement -is [System.Management.Automation.Language.AssignmentStatementAst]) {
            "try { $($statement.Extent.Text) } catch { }"
        }
    }
    [scriptblock]::Create(($parts -join "`n"))
}

# The script state as a start without parameters leaves it: the parameter
# variables empty, no window, an empty log. -ScriptDir stands for the folder
# of the running script (default: a fresh temporary folder).
function Reset-WindowScriptState([string]$ScriptDir = '') {
    if ($ScriptDir -eq '') { $ScriptDir = New-TestDirectory }
    $script:ScriptDir = $ScriptDir
    foreach ($name in @('ManagerExe', 'CatalogUrl', 'GameRoot', 'DownloadCache', 'ManagerVersion', 'ManagerReleaseUrl')) {
        Set-Variable -Scope Script -Name $name -Value ''
    }
    foreach ($name in @('Catalog', 'CatalogJson', 'State', 'LaunchPlan', 'Form', 'GameRootTextBox', 'CacheTextBox', 'ManagerExeLabel',
            'StatusLabel', 'RuntimeStatusLabel', 'FrameworkStatusLabel', 'InstallRuntimeButton', 'UninstallRuntimeButton',
            'RepairRuntimeButton', 'Grid', 'LogTextBox')) {
        Set-Variable -Scope Script -Name $name -Value $null
    }
    $script:LogLines = New-Object System.Collections.Generic.List[string]
}

# Replaces the window's log and status line with stand-ins that record the
# bare messages: $script:CapturedLog (every logged message, in order) and
# $script:CapturedStatus (the last status).
function Use-LogCapture {
    $script:CapturedLog = New-Object System.Collections.Generic.List[string]
    $script:CapturedStatus = $null
    function script:Append-Log([string]$Message) { $script:CapturedLog.Add($Message) }
    function script:Set-Status([string]$Message) {
        $script:CapturedStatus = $Message
        $script:CapturedLog.Add($Message)
    }
}

# The Linux build of the executable that bridge and action tests run.
function Get-TestManagerExe {
    if ([string]::IsNullOrWhiteSpace($env:VQ_TEST_EXE)) {
        throw 'VQ_TEST_EXE is not set (run the tests through gui/tests/run.ps1 -Exe <vqmodmanager>)'
    }
    $env:VQ_TEST_EXE
}

function New-TestDirectory {
    $path = Join-Path ([System.IO.Path]::GetTempPath()) ("vq-gui-test-" + [guid]::NewGuid().ToString('N'))
    New-Item -ItemType Directory -Path $path | Out-Null
    $path
}

function Test([string]$Name, [scriptblock]$Body) {
    try {
        & $Body
        $script:TestsPassed++
        Write-Host "ok   $Name"
    } catch {
        $script:TestsFailed++
        Write-Host "FAIL $Name"
        Write-Host "     $($_.Exception.Message)"
        Write-Host ($_.ScriptStackTrace -replace '(?m)^', '     ')
    }
}

function Format-TestValue($Value) {
    if ($null -eq $Value) { return '$null' }
    if ($Value -is [System.Array]) { return '@(' + (($Value | ForEach-Object { Format-TestValue $_ }) -join ', ') + ')' }
    if ($Value -is [string]) { return "'" + $Value + "'" }
    return "$Value"
}

# Exact comparison: texts case-sensitively, lists element by element.
function Assert-Equal($Expected, $Actual, [string]$Message = '') {
    $same = $true
    if ($Expected -is [System.Array] -or $Actual -is [System.Array]) {
        $e = @($Expected)
        $a = @($Actual)
        if ($e.Count -ne $a.Count) { $same = $false }
        else {
            for ($i = 0; $i -lt $e.Count; $i++) {
                if (-not ($e[$i] -ceq $a[$i])) { $same = $false; break }
            }
        }
    } elseif ($null -eq $Expected -or $null -eq $Actual) {
        $same = ($null -eq $Expected) -and ($null -eq $Actual)
    } else {
        $same = $Expected -ceq $Actual
    }
    if (-not $same) {
        throw "$Message expected $(Format-TestValue $Expected), got $(Format-TestValue $Actual)"
    }
}

function Assert-True($Condition, [string]$Message = 'expected true') {
    if (-not $Condition) { throw $Message }
}

# Runs the block, which must fail; returns the failure's message. With
# -Message, the message must be exactly that text.
function Assert-Throws([scriptblock]$Body, [string]$Message) {
    $thrown = $null
    try { & $Body } catch { $thrown = $_.Exception.Message }
    if ($null -eq $thrown) { throw "expected a failure$(if ($Message) { ": $Message" })" }
    if ($PSBoundParameters.ContainsKey('Message') -and $thrown -cne $Message) {
        throw "expected failure '$Message', got '$thrown'"
    }
    $thrown
}

function Complete-Tests {
    Write-Host "$script:TestsPassed passed, $script:TestsFailed failed"
    if ($script:TestsFailed -gt 0) { exit 1 }
    exit 0
}
