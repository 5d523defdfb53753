zynch grep -c 'Sherlock Holmes' bench/data/sherlock.txt
zynch grep -n -o -w -i -m 2 'irene \w+' bench/data/sherlock.txt
zynch grep -g 1 '(\w+) Holmes' bench/data/sherlock.txt | sort | uniq -c | sort -rn | head -n 3
echo 'Straße, été' | zynch case upper --utf16
echo 'a,b,,c' | zynch split ,
printf abc | zynch hash --kind sj2
zynch replace -g '(\w+) Holmes' '$1 H.' bench/data/sherlock.txt | zynch grep -c 'Sherlock H\.'
echo 'one fish, two fish' | zynch replace -g '(\w+) (fish)' '$2 $1'
zynch scan -j 2 <(printf '%s\n' 'Irene \w+' '\bB\w+ Lodge') bench/data/sherlock.txt
zynch grep 'Holmes (' bench/data/sherlock.txt 2>&1; echo "exit status $?"
