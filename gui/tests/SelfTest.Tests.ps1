# The launcher self-test, run whole under pwsh: the script's own window set-up
# and grid run on the Forms stand-ins, every other expectation on the real
# functions with the self-test's fixed inputs.
. (Join-Path $PSScriptRoot 'TestHelpers.ps1')
. (Join-Path $PSScriptRoot 'WindowStandIns.ps1')
. (Get-WindowScriptDefinitions)

$script:SelfTestRoot = Join-Path ([System.IO.Path]::GetTempPath()) ('vqmodmanager-launcher-selftest-' + $PID)
$script:RealInitializeForm = ${function:Initialize-Form}

function Reset-SelfTestScriptState([string]$Version) {
    $script:ManagerVersion = $Version
    $script:GameRoot = ''
    $script:State = $null
    $script:Catalog = $null
    $script:Form = $null
    $script:LogLines = New-Object System.Collections.Generic.List[string]
    $script:BuiltForms = New-Object System.Collections.Generic.List[object]
}

# Records every window the run builds, so that a test can look at it after
# the run has released it.
function Initialize-Form {
    & $script:RealInitializeForm
    $script:BuiltForms.Add($script:Form)
}

function Invoke-WithCulture([string]$Name, [scriptblock]$Body) {
    $thread = [System.Threading.Thread]::CurrentThread
    $saved = $thread.CurrentCulture
    try {
        $thread.CurrentCulture = [System.Globalization.CultureInfo]::GetCultureInfo($Name)
        & $Body
    } finally {
        $thread.CurrentCulture = $saved
    }
}

Test 'the self-test passes with one output line under a dot and a comma culture, restores the culture and writes no settings or reports' {
    $perUserBase = New-TestDirectory
    $env:LOCALAPPDATA = $perUserBase
    $cases = @(
        @{ Culture = 'en-US'; Version = '0.1.24'; Title = 'Velquarra Mod Manager v0.1.24' },
        @{ Culture = 'de-DE'; Version = ''; Title = 'Velquarra Mod Manager v0.0.0-selftest' }
    )
    foreach ($case in $cases) {
        Reset-SelfTestScriptState $case.Version
        Invoke-WithCulture $case.Culture {
            $output = @(Invoke-LauncherSelfTest)
            Assert-Equal @('launcher self-test passed') $output "$($case.Culture) output"
            Assert-Equal $case.Culture ([System.Threading.Thread]::CurrentThread.CurrentCulture.Name) 'culture after the run'
            # The player's culture still formats the window's sizes.
            $expectedKb = (1.0).ToString('N1') + ' KB'
            Assert-Equal $expectedKb (Format-ByteCount 1024) "$($case.Culture) size after the run"
        }
        Assert-Equal 1 $script:BuiltForms.Count 'windows built'
        Assert-Equal $case.Title ([string]$script:BuiltForms[0].Text) 'window title'
        Assert-True $script:BuiltForms[0].IsDisposed 'the window was not released'
        Assert-Equal $null $script:Form 'the window is still remembered'
        Assert-True (-not (Test-Path -LiteralPath $script:SelfTestRoot)) 'the temporary game root was left behind'
        Assert-Equal 0 @(Get-ChildItem -LiteralPath $perUserBase -Force).Count 'the run wrote into the per-user folder'
    }
    Remove-Item -LiteralPath $perUserBase -Recurse -Force
}

Test 'a leftover temporary game root is removed before the run without following its links' {
    Reset-SelfTestScriptState '0.1.24'
    $outside = New-TestDirectory
    try {
        [System.IO.File]::WriteAllText((Join-Path $outside 'keep.txt'), 'keep')
        $stale = Join-Path $script:SelfTestRoot 'stale/deeper'
        New-Item -ItemType Directory -Force -Path $stale | Out-Null
        [System.IO.File]::WriteAllText((Join-Path $stale 'old.txt'), 'old')
        New-Item -ItemType SymbolicLink -Path (Join-Path $script:SelfTestRoot 'link') -Target $outside | Out-Null

        $output = @(Invoke-LauncherSelfTest)

        Assert-Equal @('launcher self-test passed') $output
        Assert-True (-not (Test-Path -LiteralPath $script:SelfTestRoot)) 'the temporary game root was left behind'
        Assert-True (Test-Path -LiteralPath (Join-Path $outside 'keep.txt')) 'a link target was emptied'
    } finally {
        Remove-Item -LiteralPath $outside -Recurse -Force -ErrorAction SilentlyContinue
    }
}

Test 'what the functions under test print does not reach the output' {
    Reset-SelfTestScriptState '0.1.24'
    $saved = ${function:Append-Log}
    Set-Item -LiteralPath function:script:Append-Log -Value { param([string]$Message) & $saved $Message; 'stray output' }.GetNewClosure()
    try {
        $output = @(Invoke-LauncherSelfTest)
    } finally {
        Set-Item -LiteralPath function:script:Append-Log -Value $saved
    }
    Assert-Equal @('launcher self-test passed') $output
}

# Each case replaces one function under test with a broken one; the run must
# stop with the message that names the first expectation that no longer
# holds (or with the error itself) and still clean up.
Test 'a failing expectation or an error ends the run with its message and still cleans up' {
    $cases = @(
        @{ Name = 'Format-Boolean'; Body = { 'Yes' }
            Message = 'launcher self-test failed: Format-Boolean should render true as yes.' },
        @{ Name = 'Format-ByteCount'; Body = { '1,0 KB' }
            Message = 'launcher self-test failed: Format-ByteCount should render kilobytes with one decimal place.' },
        @{ Name = 'Get-RowKind'; Body = { 'catalog' }
            Message = 'launcher self-test failed: grid should contain unknown row.' },
        @{ Name = 'Write-CatalogInstallReportLog'; Body = { }
            Message = 'launcher self-test failed: install report log should include runtime install details.' },
        @{ Name = 'Populate-ModGrid'; Body = { throw 'grid exploded' }
            Message = 'launcher self-test failed: grid exploded' }
    )
    foreach ($case in $cases) {
        Reset-SelfTestScriptState ''
        $saved = (Get-Item -LiteralPath "function:$($case.Name)").ScriptBlock
        Set-Item -LiteralPath "function:script:$($case.Name)" -Value $case.Body
        try {
            Invoke-WithCulture 'de-DE' {
                Assert-Throws { Invoke-LauncherSelfTest } -Message $case.Message | Out-Null
                Assert-Equal 'de-DE' ([System.Threading.Thread]::CurrentThread.CurrentCulture.Name) 'culture after a failure'
            }
        } finally {
            Set-Item -LiteralPath "function:script:$($case.Name)" -Value $saved
        }
        Assert-True (-not (Test-Path -LiteralPath $script:SelfTestRoot)) "temporary game root left after: $($case.Message)"
        Assert-Equal $null $script:Form 'the window is still remembered'
        Assert-True ($script:BuiltForms.Count -le 1) 'windows built'
        foreach ($form in $script:BuiltForms) { Assert-True $form.IsDisposed 'the window was not released' }
    }
}

Complete-Tests
