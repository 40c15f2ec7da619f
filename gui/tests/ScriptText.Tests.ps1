# The script's bytes and syntax: what the embedding and Windows PowerShell 5.1
# need of the text itself, the functions each region owes, and the command
# lines the script hands to the executable.
. (Join-Path $PSScriptRoot 'TestHelpers.ps1')

$script:Parsed = Get-WindowScriptAst
$script:Ast = $script:Parsed.Ast

function Find-ScriptNodes([scriptblock]$Predicate) {
    @($script:Ast.FindAll($Predicate, $true))
}

function Format-NodePlace($Node) {
    "line $($Node.Extent.StartLineNumber): $($Node.Extent.Text.Split("`n")[0].Trim())"
}

Test 'the script is ASCII with CR LF line ends and no byte-order mark' {
    $bytes = [System.IO.File]::ReadAllBytes($script:WindowScriptPath)
    Assert-True ($bytes.Length -gt 0) 'script is empty'
    Assert-True (-not ($bytes[0] -eq 0xEF -and $bytes[1] -eq 0xBB)) 'script starts with a byte-order mark'
    for ($i = 0; $i -lt $bytes.Length; $i++) {
        $b = $bytes[$i]
        if ($b -gt 0x7E -or ($b -lt 0x20 -and $b -ne 0x09 -and $b -ne 0x0D -and $b -ne 0x0A)) {
            throw "byte 0x{0:X2} at offset {1} is not plain ASCII" -f $b, $i
        }
        if ($b -eq 0x0A -and ($i -eq 0 -or $bytes[$i - 1] -ne 0x0D)) { throw "bare LF at offset $i" }
        if ($b -eq 0x0D -and ($i + 1 -ge $bytes.Length -or $bytes[$i + 1] -ne 0x0A)) { throw "bare CR at offset $i" }
    }
}

# The test scripts are PowerShell too, and may be run by Windows PowerShell
# on a Windows machine: they keep the same line ends as the window script.
Test 'every PowerShell file of the window has CR LF line ends' {
    $files = @(Get-ChildItem -LiteralPath (Join-Path $script:RepoRoot 'gui') -Recurse -File -Filter '*.ps1')
    Assert-True ($files.Count -gt 1) 'no PowerShell files found'
    foreach ($file in $files) {
        $bytes = [System.IO.File]::ReadAllBytes($file.FullName)
        for ($i = 0; $i -lt $bytes.Length; $i++) {
            if ($bytes[$i] -eq 0x0A -and ($i -eq 0 -or $bytes[$i - 1] -ne 0x0D)) { throw "$($file.Name): bare LF at offset $i" }
        }
    }
}

Test 'the script parses without errors' {
    $parsed = Get-WindowScriptAst
    Assert-Equal 0 $parsed.Errors.Count ("parse errors: " + (($parsed.Errors | ForEach-Object { "$($_.Extent.StartLineNumber): $($_.Message)" }) -join '; '))
}

# Syntax that only PowerShell 7 parses or runs: each is a parse error or an
# unknown parameter on Windows PowerShell 5.1, found only when that line runs.
Test 'the script uses no syntax that Windows PowerShell 5.1 lacks' {
    $found = New-Object System.Collections.Generic.List[string]
    foreach ($node in (Find-ScriptNodes { param($n) $true })) {
        $typeName = $node.GetType().Name
        $why = $null
        if ($typeName -eq 'TernaryExpressionAst') { $why = 'ternary operator' }
        elseif ($typeName -eq 'PipelineChainAst') { $why = 'pipeline chain (&& or ||)' }
        elseif ($typeName -eq 'BinaryExpressionAst' -and "$($node.Operator)" -eq 'QuestionQuestion') { $why = 'null-coalescing operator' }
        elseif ($typeName -eq 'AssignmentStatementAst' -and "$($node.Operator)" -eq 'QuestionQuestionEquals') { $why = 'null-coalescing assignment' }
        elseif ($null -ne $node.PSObject.Properties['NullConditional'] -and $node.NullConditional) { $why = 'null-conditional member access' }
        elseif ($typeName -eq 'ScriptBlockAst' -and $null -ne $node.PSObject.Properties['CleanBlock'] -and $null -ne $node.CleanBlock) { $why = 'clean block' }
        elseif ($typeName -eq 'VariableExpressionAst' -and $node.VariablePath.UserPath -in @('IsWindows', 'IsLinux', 'IsMacOS', 'IsCoreCLR', 'PSStyle')) { $why = 'automatic variable of PowerShell 7' }
        elseif ($typeName -eq 'MemberExpressionAst' -and $node.Member -is [System.Management.Automation.Language.StringConstantExpressionAst] -and $node.Member.Value -eq 'ArgumentList') { $why = 'ProcessStartInfo.ArgumentList' }
        if ($null -ne $why) { $found.Add("$why at $(Format-NodePlace $node)") }
    }
    Assert-Equal 0 $found.Count ($found -join '; ')
}

# Parameters that PowerShell 7 added to cmdlets that Windows PowerShell 5.1
# also has, and encodings that differ between the two.
$script:SevenOnlyParameters = @{
    'ForEach-Object'    = @('Parallel', 'ThrottleLimit', 'TimeoutSeconds', 'AsJob')
    'ConvertFrom-Json'  = @('AsHashtable', 'Depth', 'NoEnumerate', 'DateKind')
    'ConvertTo-Json'    = @('EscapeHandling', 'AsArray', 'EnumsAsStrings')
    'Join-Path'         = @('AdditionalChildPath')
    'Invoke-WebRequest' = @('SkipCertificateCheck', 'SkipHttpErrorCheck', 'StatusCodeVariable', 'ResponseHeadersVariable', 'MaximumRetryCount', 'RetryIntervalSec', 'Resume', 'SkipHeaderValidation', 'NoProxy', 'Authentication', 'Token', 'SslProtocol', 'HttpVersion', 'ConnectionTimeoutSeconds', 'OperationTimeoutSeconds', 'Form', 'CustomMethod', 'PreserveAuthorizationOnRedirect', 'AllowUnencryptedAuthentication')
    'Invoke-RestMethod' = @('SkipCertificateCheck', 'SkipHttpErrorCheck', 'StatusCodeVariable', 'ResponseHeadersVariable', 'MaximumRetryCount', 'RetryIntervalSec', 'Resume', 'SkipHeaderValidation', 'NoProxy', 'Authentication', 'Token', 'SslProtocol', 'HttpVersion', 'ConnectionTimeoutSeconds', 'OperationTimeoutSeconds', 'Form', 'CustomMethod', 'FollowRelLink')
    'Get-Content'       = @('AsByteStream')
    'Set-Content'       = @('AsByteStream')
    'Add-Content'       = @('AsByteStream')
    'Split-Path'        = @('LeafBase', 'Extension')
    'Start-Process'     = @('Environment')
    'Select-String'     = @('Raw', 'NoEmphasis')
    'Test-Connection'   = @('TargetName', 'TcpPort', 'Traceroute', 'MtuSize')
    'Get-Date'          = @('AsUTC', 'UnixTimeSeconds')
    'Out-String'        = @('NoNewline')
}

# Cmdlets whose -Path (and first positional argument) expands wildcards, so
# that a folder such as "Games [SSD]" is not found: these take -LiteralPath.
$script:WildcardPathCmdlets = @('Test-Path', 'Get-Item', 'Get-ChildItem', 'Remove-Item', 'Copy-Item', 'Move-Item',
    'Rename-Item', 'Get-Content', 'Set-Content', 'Add-Content', 'Clear-Content', 'Resolve-Path', 'Get-ItemProperty',
    'Set-Location', 'Push-Location', 'Invoke-Item', 'Get-Acl', 'Set-Acl', 'Out-File')

Test 'the script passes no parameter that Windows PowerShell 5.1 lacks or treats differently' {
    $found = New-Object System.Collections.Generic.List[string]
    foreach ($command in (Find-ScriptNodes { param($n) $n -is [System.Management.Automation.Language.CommandAst] })) {
        $name = $command.GetCommandName()
        if ($null -eq $name) { continue }
        $elements = @($command.CommandElements)
        $positional = 0
        $hasLiteralPath = $false
        for ($i = 1; $i -lt $elements.Count; $i++) {
            $element = $elements[$i]
            if ($element -is [System.Management.Automation.Language.CommandParameterAst]) {
                $parameter = $element.ParameterName
                if ($parameter -eq 'Parallel') { $found.Add("-Parallel at $(Format-NodePlace $command)") }
                if ($script:SevenOnlyParameters.ContainsKey($name) -and $parameter -in $script:SevenOnlyParameters[$name]) {
                    $found.Add("$name -$parameter at $(Format-NodePlace $command)")
                }
                if ($parameter -eq 'LiteralPath') { $hasLiteralPath = $true }
                if ($parameter -eq 'Path' -and $name -in $script:WildcardPathCmdlets) {
                    $found.Add("$name -Path (wildcards) at $(Format-NodePlace $command)")
                }
                $value = $element.Argument
                if ($null -eq $value -and $i + 1 -lt $elements.Count -and $elements[$i + 1] -isnot [System.Management.Automation.Language.CommandParameterAst]) {
                    $value = $elements[$i + 1]
                    $i++
                }
                if ($parameter -eq 'Encoding' -and $value -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
                    if ($value.Value -in @('utf8NoBOM', 'utf8BOM', 'ansi')) { $found.Add("-Encoding $($value.Value) at $(Format-NodePlace $command)") }
                    if ($value.Value -eq 'UTF8' -and $name -in @('Set-Content', 'Add-Content', 'Out-File')) {
                        $found.Add("$name -Encoding UTF8 writes a byte-order mark in 5.1 at $(Format-NodePlace $command)")
                    }
                }
            } else {
                $positional++
            }
        }
        if ($name -eq 'Join-Path' -and $positional -gt 2) { $found.Add("Join-Path with more than two parts at $(Format-NodePlace $command)") }
        if ($name -in $script:WildcardPathCmdlets -and -not $hasLiteralPath -and $positional -gt 0) {
            $found.Add("$name with a positional (wildcard) path at $(Format-NodePlace $command)")
        }
    }
    Assert-Equal 0 $found.Count ($found -join '; ')
}

# What parses the same in both but fails or differs when the line runs on
# Windows PowerShell 5.1: .NET members that only .NET Core has (5.1 runs on
# the .NET Framework), String.Split on a text of several characters (5.1
# splits on each character), the escapes `e and `u{} (5.1 reads them as the
# bare letter) and a line that begins with a pipe. Returns one text a find.
$script:CoreOnlyStaticMembers = @{
    'IO.Path'      = @('GetRelativePath', 'Join', 'IsPathFullyQualified', 'TrimEndingDirectorySeparator', 'EndsInDirectorySeparator', 'Exists')
    'IO.File'      = @('CreateSymbolicLink', 'ResolveLinkTarget')
    'IO.Directory' = @('CreateSymbolicLink', 'ResolveLinkTarget', 'CreateTempSubdirectory')
    'Convert'      = @('ToHexString', 'ToHexStringLower', 'FromHexString')
    'Environment'  = @('ProcessId', 'ProcessPath', 'IsPrivilegedProcess')
    'Text.Encoding' = @('Latin1')
    'Random'       = @('Shared')
}
$script:CoreOnlyInstanceMembers = @('LinkTarget', 'ResolveLinkTarget', 'StandardInputEncoding', 'ReplaceLineEndings', 'TryAdd',
    'GetValueOrDefault', 'AsSpan', 'WaitForExitAsync')
# Overloads that .NET Core added to members the .NET Framework has: member ->
# the argument count that only .NET Core takes (String.Contains with a
# comparison, String.Replace with a comparison, Process.Kill of the tree;
# File.Move with overwrite).
$script:CoreOnlyInstanceOverloads = @{ 'Contains' = 2; 'Replace' = 3; 'Kill' = 1 }
$script:CoreOnlyStaticOverloads = @{ 'IO.File' = @{ 'Move' = 3 } }

function Find-WindowsPowerShellGaps($Ast, $Tokens) {
    $found = New-Object System.Collections.Generic.List[string]
    foreach ($node in @($Ast.FindAll({ param($n) $n -is [System.Management.Automation.Language.MemberExpressionAst] }, $true))) {
        if ($node.Member -isnot [System.Management.Automation.Language.StringConstantExpressionAst]) { continue }
        $member = $node.Member.Value
        $arguments = @()
        if ($node -is [System.Management.Automation.Language.InvokeMemberExpressionAst] -and $null -ne $node.Arguments) { $arguments = @($node.Arguments) }
        $why = $null
        if ($node.Static -and $node.Expression -is [System.Management.Automation.Language.TypeExpressionAst]) {
            $type = $node.Expression.TypeName.FullName -replace '^System\.', ''
            if ($type -eq 'Runtime.InteropServices.RuntimeInformation' -or $type -eq 'OperatingSystem') { $why = "[$type] (not loaded in 5.1)" }
            elseif ($member -eq 'HashData') { $why = "[$type]::HashData" }
            elseif ($script:CoreOnlyStaticMembers.ContainsKey($type) -and $member -in $script:CoreOnlyStaticMembers[$type]) { $why = "[$type]::$member" }
            elseif ($script:CoreOnlyStaticOverloads.ContainsKey($type) -and $script:CoreOnlyStaticOverloads[$type].ContainsKey($member) -and
                $arguments.Count -eq $script:CoreOnlyStaticOverloads[$type][$member]) { $why = "[$type]::$member with $($arguments.Count) arguments" }
        } elseif ($member -in $script:CoreOnlyInstanceMembers) {
            $why = ".$member"
        } elseif ($script:CoreOnlyInstanceOverloads.ContainsKey($member) -and $arguments.Count -eq $script:CoreOnlyInstanceOverloads[$member]) {
            $why = ".$member with $($arguments.Count) argument(s)"
        }
        if ($null -eq $why -and $member -eq 'Split' -and $arguments.Count -gt 0 -and
            $arguments[0] -is [System.Management.Automation.Language.StringConstantExpressionAst] -and $arguments[0].Value.Length -gt 1) {
            $why = "Split on the text '$($arguments[0].Value -replace "`r", '`r' -replace "`n", '`n')'"
        }
        if ($null -ne $why) { $found.Add("$why at $(Format-NodePlace $node)") }
    }
    $previous = $null
    foreach ($token in $Tokens) {
        if ($token.Kind -eq 'Comment') { continue }
        if ($token.Kind -eq 'Pipe' -and $null -ne $previous -and $previous.Kind -in @('NewLine', 'LineContinuation')) {
            $found.Add("a line that begins with a pipe at line $($token.Extent.StartLineNumber)")
        }
        if ($token.Kind -in @('StringExpandable', 'HereStringExpandable')) {
            $text = $token.Text
            for ($i = 0; $i -lt $text.Length - 1; $i++) {
                if ($text[$i] -ne '`') { continue }
                $next = $text[$i + 1]
                if ($next -ceq 'e' -or ($next -ceq 'u' -and $i + 2 -lt $text.Length -and $text[$i + 2] -eq '{')) {
                    $found.Add("the escape ``$next at line $($token.Extent.StartLineNumber)")
                }
                $i++
            }
        }
        $previous = $token
    }
    $found.ToArray()
}

Test 'the script calls no .NET member, overload or escape that Windows PowerShell 5.1 lacks' {
    $found = @(Find-WindowsPowerShellGaps $script:Ast $script:Parsed.Tokens)
    Assert-Equal 0 $found.Count ($found -join '; ')
}

Test 'the Windows PowerShell 5.1 gap check finds each kind of gap, and passes their 5.1 forms' {
    $cases = @(
        @('[System.IO.Path]::GetRelativePath($a, $b)', 1), @('[IO.Path]::Join($a, $b)', 1), @('$i.LinkTarget', 1),
        @('[System.IO.File]::Move($a, $b, $true)', 1), @('[System.IO.File]::Move($a, $b)', 0), @('[System.IO.File]::Replace($a, $b, $null)', 0),
        @('$t.Replace($a, $b, [StringComparison]::Ordinal)', 1), @('$t.Replace($a, $b)', 0),
        @('$t.Contains($x, [StringComparison]::Ordinal)', 1), @('$t.Contains($x)', 0),
        @('$p.Kill($true)', 1), @('$p.Kill()', 0), @('[Convert]::ToHexString($b)', 1),
        @('[System.Security.Cryptography.SHA256]::HashData($b)', 1), @('[System.Environment]::ProcessId', 1),
        @('[System.Runtime.InteropServices.RuntimeInformation]::IsOSPlatform($x)', 1),
        @('$t.Split("`r`n")', 1), @('$t.Split([char]"`n")', 0), @('$t.Split(",")', 0),
        @('"`e[0m"', 1), @('"`u{1F600}"', 1), @('"``e and `n"', 0), @("'``e'", 0),
        @("Get-Item x`n    | Out-Null", 1), @('Get-Item x | Out-Null', 0),
        @('$d.TryAdd($k, $v)', 1))
    foreach ($case in $cases) {
        $tokens = $null
        $errors = $null
        $ast = [System.Management.Automation.Language.Parser]::ParseInput($case[0], [ref]$tokens, [ref]$errors)
        $found = @(Find-WindowsPowerShellGaps $ast $tokens)
        Assert-Equal $case[1] $found.Count "finds in $($case[0]): $($found -join '; ')"
    }
}

# Region name -> first and last line.
function Get-ScriptRegions {
    $regions = @{}
    $open = $null
    foreach ($token in $script:Parsed.Tokens) {
        if ($token.Kind -ne 'Comment') { continue }
        if ($token.Text -match '^#region (.+)$') { $open = @{ Name = $Matches[1].Trim(); Start = $token.Extent.StartLineNumber } }
        elseif ($token.Text -match '^#endregion' -and $null -ne $open) {
            $regions[$open.Name] = @{ Start = $open.Start; End = $token.Extent.StartLineNumber }
            $open = $null
        }
    }
    $regions
}

# gui/tests/functions-<region>.txt: the first line "# region: <name>", then
# one function name a line.
Test 'every function a region owes is defined exactly once, inside its region' {
    $regions = Get-ScriptRegions
    $definitions = Find-ScriptNodes { param($n) $n -is [System.Management.Automation.Language.FunctionDefinitionAst] }
    $problems = New-Object System.Collections.Generic.List[string]
    $byName = $definitions | Group-Object -Property Name
    foreach ($group in $byName) {
        if ($group.Count -gt 1) {
            $problems.Add("$($group.Name) is defined $($group.Count) times (lines $(($group.Group | ForEach-Object { $_.Extent.StartLineNumber }) -join ', '))")
        }
    }
    $lists = @(Get-ChildItem -LiteralPath $PSScriptRoot -Filter 'functions-*.txt')
    Assert-True ($lists.Count -gt 0) 'no functions-*.txt lists found'
    foreach ($list in $lists) {
        $lines = @([System.IO.File]::ReadAllLines($list.FullName))
        if ($lines.Count -eq 0 -or $lines[0] -notmatch '^# region: (.+)$') {
            $problems.Add("$($list.Name) does not start with '# region: <name>'")
            continue
        }
        $regionName = $Matches[1].Trim()
        if (-not $regions.ContainsKey($regionName)) {
            $problems.Add("$($list.Name) names the region '$regionName', which the script does not have")
            continue
        }
        $region = $regions[$regionName]
        foreach ($line in $lines) {
            $name = $line.Trim()
            if ($name -eq '' -or $name.StartsWith('#')) { continue }
            $matching = @($definitions | Where-Object { $_.Name -eq $name })
            if ($matching.Count -eq 0) { $problems.Add("$name ($($list.Name)) is not defined"); continue }
            $defined = $matching[0].Extent.StartLineNumber
            if ($defined -lt $region.Start -or $defined -gt $region.End) {
                $problems.Add("$name is defined on line $defined, outside the region '$regionName'")
            }
        }
    }
    Assert-Equal 0 $problems.Count ($problems -join '; ')
}

# The command table as the executable's help text gives it: word ->
# positional argument count and whether a list (mod ids, a platform id)
# may follow.
function Get-ExecutableCommandTable {
    $exe = Get-TestManagerExe
    $help = & $exe help
    if ($LASTEXITCODE -ne 0) { throw "help exited with $LASTEXITCODE" }
    $table = @{}
    foreach ($line in @($help | Select-Object -Skip 1)) {
        $words = @($line.Trim() -split ' +')
        if ($words.Count -eq 0 -or $words[0] -eq '') { continue }
        $positional = 0
        $list = $false
        for ($i = 1; $i -lt $words.Count; $i++) {
            $word = $words[$i]
            if ($word -eq '<mod-id>' -or $word -eq '[mod-id' -or $word -eq '[platform-id]') { $list = $true; break }
            if ($word.StartsWith('[')) { break }
            if ($word -match '^<[^>]+>$') { $positional++ }
        }
        $table[$words[0]] = [pscustomobject]@{ Positional = $positional; List = $list }
    }
    $table
}

# The argument arrays the script hands to the executable: the argument of
# every Invoke-ManagerJson, Invoke-ManagerJsonWithInstallDiagnostics and
# Start-ManagerCommand call, and the variable the download passes to
# Join-CommandArguments. A variable is followed to its assignments in the
# same function. Each must be an array literal that starts with the
# command word, optionally followed by "+ <list>" (the mod ids).
function Get-ArgumentExpression($Command) {
    $elements = @($Command.CommandElements)
    for ($i = 1; $i -lt $elements.Count; $i++) {
        $element = $elements[$i]
        if ($element -is [System.Management.Automation.Language.CommandParameterAst]) {
            if ('Arguments' -like "$($element.ParameterName)*") {
                if ($null -ne $element.Argument) { return $element.Argument }
                return $elements[$i + 1]
            }
            if ($null -eq $element.Argument) { $i++ }
            continue
        }
        return $element
    }
    return $null
}

function Resolve-CommandArray($Expression, $Command) {
    while ($Expression -is [System.Management.Automation.Language.ParenExpressionAst] -or
        $Expression -is [System.Management.Automation.Language.PipelineAst] -or
        $Expression -is [System.Management.Automation.Language.CommandExpressionAst]) {
        if ($Expression -is [System.Management.Automation.Language.ParenExpressionAst]) { $Expression = $Expression.Pipeline }
        elseif ($Expression -is [System.Management.Automation.Language.PipelineAst]) {
            if ($Expression.PipelineElements.Count -ne 1) { return $null }
            $Expression = $Expression.PipelineElements[0]
        } else { $Expression = $Expression.Expression }
    }
    if ($Expression -is [System.Management.Automation.Language.VariableExpressionAst]) {
        $name = $Expression.VariablePath.UserPath
        $function = $Command
        while ($null -ne $function -and $function -isnot [System.Management.Automation.Language.FunctionDefinitionAst]) { $function = $function.Parent }
        if ($null -eq $function) { return $null }
        $assignments = @($function.Body.FindAll({ param($n)
                    $n -is [System.Management.Automation.Language.AssignmentStatementAst] -and
                    $n.Left -is [System.Management.Automation.Language.VariableExpressionAst] -and
                    $n.Left.VariablePath.UserPath -eq $name }, $true))
        $set = @($assignments | Where-Object { "$($_.Operator)" -eq 'Equals' })
        if ($set.Count -ne 1) { return $null }
        $resolved = Resolve-CommandArray $set[0].Right $Command
        if ($null -ne $resolved -and @($assignments | Where-Object { "$($_.Operator)" -eq 'PlusEquals' }).Count -gt 0) { $resolved.List = $true }
        return $resolved
    }
    $list = $false
    if ($Expression -is [System.Management.Automation.Language.BinaryExpressionAst] -and "$($Expression.Operator)" -eq 'Plus') {
        $list = $true
        $Expression = $Expression.Left
    }
    if ($Expression -is [System.Management.Automation.Language.ArrayExpressionAst]) {
        $statements = @($Expression.SubExpression.Statements)
        if ($statements.Count -ne 1) { return $null }
        $Expression = $statements[0]
        while ($Expression -is [System.Management.Automation.Language.PipelineAst] -or $Expression -is [System.Management.Automation.Language.CommandExpressionAst]) {
            if ($Expression -is [System.Management.Automation.Language.PipelineAst]) { $Expression = $Expression.PipelineElements[0] } else { $Expression = $Expression.Expression }
        }
    }
    $items = @()
    if ($Expression -is [System.Management.Automation.Language.ArrayLiteralAst]) { $items = @($Expression.Elements) }
    elseif ($Expression -is [System.Management.Automation.Language.StringConstantExpressionAst]) { $items = @($Expression) }
    else { return $null }
    if ($items[0] -isnot [System.Management.Automation.Language.StringConstantExpressionAst]) { return $null }
    [pscustomobject]@{ Word = $items[0].Value; Positional = $items.Count - 1; List = $list }
}

Test 'every command line the script builds is a row of the command table with its positional arguments' {
    $table = Get-ExecutableCommandTable
    Assert-True ($table.ContainsKey('download-catalog-url')) 'the help text lists no download-catalog-url'
    $problems = New-Object System.Collections.Generic.List[string]
    $checked = 0
    $calls = Find-ScriptNodes { param($n)
        $n -is [System.Management.Automation.Language.CommandAst] -and
        $n.GetCommandName() -in @('Invoke-ManagerJson', 'Invoke-ManagerJsonWithInstallDiagnostics', 'Start-ManagerCommand', 'Join-CommandArguments') }
    foreach ($call in $calls) {
        $expression = Get-ArgumentExpression $call
        $isJoin = $call.GetCommandName() -eq 'Join-CommandArguments'
        # Join-CommandArguments also quotes texts that are no command (the
        # self-test's); only a variable there is a command line.
        if ($isJoin -and $expression -isnot [System.Management.Automation.Language.VariableExpressionAst]) { continue }
        $inBridge = $false
        $parent = $call.Parent
        while ($null -ne $parent) {
            if ($parent -is [System.Management.Automation.Language.FunctionDefinitionAst] -and $parent.Name -in @('Invoke-ManagerJson', 'Invoke-ManagerJsonWithInstallDiagnostics', 'Start-ManagerCommand', 'Start-CatalogDownloadProcess')) { $inBridge = $true }
            $parent = $parent.Parent
        }
        # The bridge passes on the list it was given.
        if ($inBridge) { continue }
        $resolved = $null
        if ($null -ne $expression) { $resolved = Resolve-CommandArray $expression $call }
        if ($null -eq $resolved) {
            $problems.Add("cannot tell the command of $(Format-NodePlace $call): pass @('<command>', <arguments>) [+ <list>] or a variable assigned so once in the same function")
            continue
        }
        $checked++
        if (-not $table.ContainsKey($resolved.Word)) {
            $problems.Add("'$($resolved.Word)' is not a command of the executable ($(Format-NodePlace $call))")
            continue
        }
        $row = $table[$resolved.Word]
        if ($row.Positional -ne $resolved.Positional) {
            $problems.Add("'$($resolved.Word)' takes $($row.Positional) positional argument(s), the script passes $($resolved.Positional) ($(Format-NodePlace $call))")
        }
        if ($resolved.List -and -not $row.List) {
            $problems.Add("'$($resolved.Word)' takes no list after its arguments ($(Format-NodePlace $call))")
        }
    }
    Assert-True ($checked -gt 0) 'found no command lines in the script'
    Assert-Equal 0 $problems.Count ($problems -join '; ')
}

Complete-Tests
