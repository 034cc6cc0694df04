<?php
// A small template: the properties arrive as variables and in $Properties.
$width = 40;
?>
/*
 * <?= str_pad($ProjectName, $width) ?>

 * Generated for <?= $Author ?> on <?= date('Y-m-d') ?>

 */
<?php foreach ($Properties as $name => $value): ?>
#define <?= strtoupper($name) ?> "<?= addslashes($value) ?>"
<?php endforeach; ?>
